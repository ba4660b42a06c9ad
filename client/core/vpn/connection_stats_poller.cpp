/*
 * Drives a QTimer from two flags, window on screen and tunnel up, polling only while both hold,
 * and polling once at once when the timer starts. Each poll goes through the fetch callback and is
 * skipped while another is out. Its reply is dropped if the poller died, or if the tunnel changed
 * or went down meanwhile. A success publishes the stats and forgets the last failure. A failure
 * publishes nothing and logs its text only when it differs from the one logged before.
 */
#include "core/vpn/connection_stats_poller.h"

#include "core/vpn/vpn_log_tags.h"

namespace qor::client {
namespace {

QString failureText(const AgentResult<std::optional<ConnectionStats>>& result) {
  if (const auto* error = std::get_if<AgentRpcError>(&result)) return error->message;
  if (const auto* notRunning = std::get_if<AgentNotRunning>(&result)) return notRunning->message;
  // Any result that is neither an RPC error nor a not-running report is given this text.
  return QStringLiteral("agent not installed");
}

}  // namespace

ConnectionStatsPoller::ConnectionStatsPoller(Fetch fetch, NetworkLog& log, std::chrono::milliseconds period)
    : _fetch(std::move(fetch)), _log(log) {
  _timer.setInterval(period);
  connect(&_timer, &QTimer::timeout, this, [this] { _poll(); });
}

void ConnectionStatsPoller::setWindowOnScreen(bool onScreen) {
  if (_onScreen == onScreen) return;
  _onScreen = onScreen;
  _startOrStop();
}

void ConnectionStatsPoller::setTunnelUp(bool up) {
  if (_tunnelUp == up) return;
  _tunnelUp = up;
  ++_tunnel;
  _failure.reset();
  // Another tunnel's numbers are never shown, not even until the first reply.
  _publish(std::nullopt);
  _startOrStop();
}

void ConnectionStatsPoller::_startOrStop() {
  const bool wanted = _onScreen && _tunnelUp;
  if (wanted == _timer.isActive()) return;
  if (!wanted) {
    _timer.stop();
    return;
  }
  _timer.start();
  // At once, so a window coming back shows current numbers without waiting a period.
  _poll();
}

QCoro::Task<void> ConnectionStatsPoller::_poll() {
  if (_inFlight) co_return;
  _inFlight = true;
  const auto alive = _lifetime.watch();
  const std::uint64_t tunnel = _tunnel;
  auto result = co_await _fetch();
  // With the poller gone its members must not be touched, so _inFlight is left as it is.
  if (!alive) co_return;
  _inFlight = false;
  if (tunnel != _tunnel || !_tunnelUp) co_return;
  if (auto* ok = std::get_if<AgentOk<std::optional<ConnectionStats>>>(&result)) {
    if (_failure) _log.info(kVpnLogTag, QStringLiteral("connection stats available again"));
    _failure.reset();
    _publish(ok->value);
    co_return;
  }
  _noteFailure(failureText(result));
  _publish(std::nullopt);
}

void ConnectionStatsPoller::_publish(std::optional<ConnectionStats> stats) {
  if (stats == _latest) return;
  _latest = stats;
  Q_EMIT changed();
}

void ConnectionStatsPoller::_noteFailure(QString failure) {
  if (_failure == failure) return;
  _log.warn(kVpnLogTag, QStringLiteral("connection stats unavailable: ") + failure);
  _failure = std::move(failure);
}

}  // namespace qor::client
