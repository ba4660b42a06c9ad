#pragma once

#include <QCoroTask>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "core/api/http_cancellation.h"
#include "core/api/me_api.h"
#include "core/diagnostics/network_log.h"
#include "core/vpn/vpn_timing.h"

namespace qor::client {

// While a tunnel is up, long-polls the backend for the profile bundle version and runs a silent
// reconnect when it changes. After a reconnect it cools down before it acts again; a reconnect
// that failed keeps the old baseline, so the drift is acted on again after the cool-down. It never
// stops on its own: failures only delay it. Create it with std::make_shared: its loop keeps it alive
// until the loop ends.
class BundleWatchdog : public std::enable_shared_from_this<BundleWatchdog> {
 public:
  // Nothing when the reconnect is done; otherwise why not.
  using OnDrift = std::function<QCoro::Task<std::expected<void, QString>>()>;

  BundleWatchdog(MeApi& meApi, NetworkLog& log, WatchdogTiming timing, OnDrift onDrift)
      : _meApi(meApi), _log(log), _timing(timing), _onDrift(std::move(onDrift)) {}

  // Starts the loop with the version the current tunnel was built from (none: learnt first).
  void start(std::optional<QString> baseline);
  // Ends the loop and gives up its long poll.
  void stop();

  bool running() const { return _running; }
  bool cooling() const { return _cooling; }
  const std::optional<QString>& baseline() const { return _baseline; }

  // "(none)" for nothing, up to 12 characters as they are, longer ones cut to 12 and "...".
  static QString shortened(const std::optional<QString>& version);

 private:
  static QCoro::Task<void> _loop(std::shared_ptr<BundleWatchdog> self);
  QCoro::Task<void> _turn();
  QCoro::Task<void> _drift(QString current);
  void _noteFailure(const MeFailure& failure);
  void _coolDownLater();

  MeApi& _meApi;
  NetworkLog& _log;
  WatchdogTiming _timing;
  OnDrift _onDrift;
  std::optional<QString> _baseline;
  bool _running = false;
  bool _cooling = false;
  // Counts starts, so a loop left over from an earlier start ends instead of running twice.
  unsigned _generation = 0;
  std::shared_ptr<HttpCancellation> _poll;
};

}  // namespace qor::client
