#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/diagnostics/network_log.h"
#include "core/state/lifetime.h"
#include "core/vpn/agent_result.h"
#include "core/vpn/connection_stats.h"

namespace qor::client {

// Asks the agent for the tunnel's stats once a period, but only while someone can see them: the
// window is on screen and a tunnel runs through the agent. Otherwise its timer is stopped, so a
// hidden window costs nothing. Publishes the latest stats with `changed`; none while the tunnel is
// down or the agent cannot give them (a failure is logged once, not every period).
class ConnectionStatsPoller : public QObject {
  Q_OBJECT

 public:
  using Fetch = std::function<QCoro::Task<AgentResult<std::optional<ConnectionStats>>>()>;

  static constexpr std::chrono::milliseconds kPeriod{1000};

  ConnectionStatsPoller(Fetch fetch, NetworkLog& log, std::chrono::milliseconds period = kPeriod);

  // Whether the user may be looking at the window (shown, not minimised).
  void setWindowOnScreen(bool onScreen);
  // Whether a tunnel runs through the agent.
  void setTunnelUp(bool up);

  bool isPolling() const { return _timer.isActive(); }
  const std::optional<ConnectionStats>& latest() const { return _latest; }

 Q_SIGNALS:
  void changed();

 private:
  void _startOrStop();
  QCoro::Task<void> _poll();
  void _publish(std::optional<ConnectionStats> stats);
  void _noteFailure(QString failure);

  Fetch _fetch;
  NetworkLog& _log;
  QTimer _timer;
  bool _onScreen = false;
  bool _tunnelUp = false;
  // One request at a time: a slow agent skips periods instead of piling requests up.
  bool _inFlight = false;
  // Changes with each tunnel: a reply about an earlier one is dropped.
  std::uint64_t _tunnel = 0;
  std::optional<ConnectionStats> _latest;
  // The failure logged last, so that a lasting one is logged once.
  std::optional<QString> _failure;
  Lifetime _lifetime;
};

}  // namespace qor::client
