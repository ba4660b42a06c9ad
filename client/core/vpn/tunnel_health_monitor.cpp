/*
 * Runs health checks from one single-shot timer. start() fires a check at once, and each result
 * schedules the next. A run of failures reaching failuresForNoTraffic stops the monitor and emits
 * noTraffic. _generation and _checking keep one check in flight and discard results from before a
 * start or stop.
 */
#include "core/vpn/tunnel_health_monitor.h"

#include "core/vpn/vpn_log_tags.h"

namespace qor::client {
TunnelHealthMonitor::TunnelHealthMonitor(TunnelHealthCheck& check, NetworkLog& log, HealthTiming timing)
    : _healthCheck(check), _log(log), _timing(timing) {
  _next.setSingleShot(true);
  connect(&_next, &QTimer::timeout, this, [this] { _check(); });
}

void TunnelHealthMonitor::start() {
  // Bumping the generation makes any check still awaiting from before drop its result.
  ++_generation;
  _running = true;
  _failures = 0;
  _checking = false;
  _again = false;
  _schedule(std::chrono::milliseconds(0));
}

void TunnelHealthMonitor::stop() {
  ++_generation;
  _running = false;
  _checking = false;
  _again = false;
  _next.stop();
}

void TunnelHealthMonitor::checkNow(const QString& reason) {
  if (!_running) return;
  _log.info(kVpnLogTag, QStringLiteral("health check: ") + reason);
  // A request during a check is remembered in _again and served right after that check, instead of
  // running two checks at once.
  if (_checking) {
    _again = true;
    return;
  }
  _schedule(std::chrono::milliseconds(0));
}

void TunnelHealthMonitor::_schedule(std::chrono::milliseconds delay) { _next.start(delay); }

QCoro::Task<void> TunnelHealthMonitor::_check() {
  if (!_running || _checking) co_return;
  const auto alive = _lifetime.watch();
  const unsigned generation = _generation;
  _checking = true;
  const auto passed = co_await _healthCheck.run();
  // A stale result returns without clearing _checking; start() and stop() have already reset it.
  if (!alive || generation != _generation) co_return;
  _checking = false;

  if (passed) {
    if (_failures > 0) _log.info(kVpnLogTag, QStringLiteral("health check passes again"));
    _failures = 0;
    _schedule(std::exchange(_again, false) ? std::chrono::milliseconds(0) : _timing.idleInterval);
    co_return;
  }
  ++_failures;
  _log.warn(kVpnLogTag, QStringLiteral("health check failed (%1/%2): %3")
                            .arg(_failures)
                            .arg(_timing.failuresForNoTraffic)
                            .arg(passed.error()));
  // With failuresForNoTraffic of 3, the third failure in a row stops the monitor and signals; any
  // pass in between resets the count to zero.
  if (_failures >= _timing.failuresForNoTraffic) {
    stop();
    Q_EMIT noTraffic();
    co_return;
  }
  _schedule(std::exchange(_again, false) ? std::chrono::milliseconds(0) : _timing.failedRecheck);
}

}  // namespace qor::client
