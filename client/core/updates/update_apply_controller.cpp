/*
 * Drives one installation through the agent as a state machine: start() sends update.apply and,
 * once accepted, a repeating poll asks update.status while a single-shot watchdog counts down.
 * Each usable status answer restarts the watchdog; "applying" or the agent disappearing moves to
 * restarting, "failed" or the watchdog running out to an error. reset() and dispose() stop both
 * timers, and a Lifetime watch guards each resumption after an await.
 */
#include "core/updates/update_apply_controller.h"

#include <algorithm>

#include "core/updates/update_texts.h"

namespace qor::client {

namespace {

using Json = nlohmann::json;

// A progress count as a whole number; absent, negative or not a number counts as 0.
std::int64_t byteCount(const Json& status, const char* key) {
  const auto found = status.find(key);
  if (found == status.end() || !found->is_number()) return 0;
  // An unsigned count above INT64_MAX becomes INT64_MAX, -5 becomes 0, and 1.5e3 becomes 1500.
  if (found->is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), INT64_MAX));
  }
  if (found->is_number_integer()) return std::max<std::int64_t>(found->get<std::int64_t>(), 0);
  const double value = found->get<double>();
  // The bound stays under INT64_MAX so the cast is defined; NaN fails both comparisons and gives
  // 0.
  return value > 0 && value < 9.2e18 ? static_cast<std::int64_t>(value) : 0;
}

QString phaseOf(const Json& status) {
  const auto phase = status.find("phase");
  return phase != status.end() && phase->is_string() ? QString::fromStdString(phase->get<std::string>()) : QString();
}

}  // namespace

UpdateApplyController::UpdateApplyController(Services services, UpdateApplyTiming timing) : _services(services) {
  _statusPoll.setInterval(timing.statusPoll);
  connect(&_statusPoll, &QTimer::timeout, this, [this] { _pollStatus(); });
  _watchdog.setSingleShot(true);
  // The watchdog fires only if it is not restarted within one interval; each start of it begins
  // the count again.
  _watchdog.setInterval(timing.watchdog);
  connect(&_watchdog, &QTimer::timeout, this, [this] {
    if (!_ended) _fail();
  });
}

UpdateApplyController::~UpdateApplyController() { dispose(); }

QCoro::Task<void> UpdateApplyController::start() {
  const bool canStart = std::holds_alternative<UpdateApplyIdle>(_state) ||
                        std::holds_alternative<UpdateApplyError>(_state) ||
                        std::holds_alternative<UpdateApplyFallback>(_state);
  if (_ended || !canStart) co_return;
  const auto& available = _services.updates.state();
  if (!available) co_return;
  // A copy, so a change to the announced release during the await below leaves this attempt's
  // values as they were.
  const LatestUpdate update = available->update;

  // hasPackage() ensures the three package fields dereferenced below hold values.
  if (_services.vpnBackend.value() != VpnBackend::qorAgent || !update.hasPackage()) {
    _setState(UpdateApplyFallback{update.url, update_texts::kAutoUpdateUnavailable});
    co_return;
  }

  _setState(UpdateApplyStarting{});
  const auto alive = _lifetime.watch();
  const auto result = co_await _services.agent.updateApply(*update.packageSha256, *update.packageSig,
                                                            *update.packageUrl, update.version);
  // The controller may be gone or disposed while the request was out; its members are not touched
  // then.
  if (!alive || _ended) co_return;

  if (std::holds_alternative<AgentOk<bool>>(result)) {
    // Accepted whatever its "accepted" says: the progress tells the rest.
    _setState(UpdateApplyDownloading{});
    _startWatchdog();
    _startPoll();
  } else if (std::holds_alternative<AgentRpcError>(result)) {
    _setState(UpdateApplyError{update_texts::kUpdateFailed, update.url});
  } else {
    _setState(UpdateApplyFallback{update.url, update_texts::kAgentUnavailable});
  }
}

void UpdateApplyController::reset() {
  if (_ended) return;
  _stopTimers();
  _setState(UpdateApplyIdle{});
}

void UpdateApplyController::dispose() {
  _ended = true;
  _stopTimers();
}

void UpdateApplyController::_setState(UpdateApplyState state) {
  if (_ended) return;
  _state = std::move(state);
  Q_EMIT changed();
}

void UpdateApplyController::_startPoll() { _statusPoll.start(); }

void UpdateApplyController::_startWatchdog() { _watchdog.start(); }

void UpdateApplyController::_stopTimers() {
  _statusPoll.stop();
  _watchdog.stop();
}

QCoro::Task<void> UpdateApplyController::_pollStatus() {
  // The flag keeps a tick that fires while an answer is still awaited from sending a second
  // request.
  if (_ended || _statusInFlight) co_return;
  _statusInFlight = true;
  const auto alive = _lifetime.watch();
  const auto result = co_await _services.agent.updateStatus();
  // Returns before clearing the flag because a destroyed controller's members must not be touched.
  if (!alive) co_return;
  _statusInFlight = false;
  if (_ended) co_return;
  if (std::holds_alternative<UpdateApplyRestarting>(_state) || std::holds_alternative<UpdateApplyError>(_state)) {
    co_return;
  }
  // Answers that come after a reset belong to a flow nobody follows any more.
  if (!std::holds_alternative<UpdateApplyDownloading>(_state)) co_return;

  if (const auto* ok = std::get_if<AgentOk<Json>>(&result)) {
    _onStatus(ok->value);
  } else if (std::holds_alternative<AgentNotRunning>(result) || std::holds_alternative<AgentNotInstalled>(result)) {
    // The updater has stopped the agent.
    _toRestarting();
  }
  // An agent error: the next tick asks again, and the watchdog keeps counting.
}

void UpdateApplyController::_onStatus(const Json& status) {
  const QString phase = phaseOf(status);
  if (phase == u"failed") {
    _fail();
  } else if (phase == u"applying") {
    _toRestarting();
  } else {
    if (phase == u"downloading") {
      // Set on each downloading answer even when unchanged; the listener ignores a state equal to
      // the last one it saw.
      _setState(UpdateApplyDownloading{byteCount(status, "downloaded_bytes"), byteCount(status, "total_bytes")});
    }
    // Any answer that is neither failed nor applying, with or without a phase, keeps the attempt
    // alive.
    _startWatchdog();
  }
}

void UpdateApplyController::_toRestarting() {
  _stopTimers();
  _setState(UpdateApplyRestarting{});
}

void UpdateApplyController::_fail() {
  _stopTimers();
  // The page comes from the current announcement and is none when no release is known; the error
  // then offers no download.
  _setState(UpdateApplyError{update_texts::kUpdateFailed, _availableUrl()});
}

std::optional<QString> UpdateApplyController::_availableUrl() const {
  const auto& available = _services.updates.state();
  if (!available) return std::nullopt;
  return available->update.url;
}

}  // namespace qor::client
