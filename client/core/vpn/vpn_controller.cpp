/*
 * Owns the VPN state shown to the app and drives the agent or legacy tunnel through it. connect()
 * fetches a profile, checks clock skew, hands the profile to the chosen backend and may start a
 * bundle watchdog. Bring-up, teardown, swaps and recovery each take the backend lock in turn.
 * Every operation draws a new _attempt number and drops its outcome once a newer one exists.
 * _setState stops the health monitor whenever the state leaves connected.
 */
#include "core/vpn/vpn_controller.h"

#include <QTimer>

#include "core/state/sleep_for.h"
#include "core/vpn/clock_skew_gate.h"
#include "core/vpn/vpn_log_tags.h"
#include "core/vpn/vpn_texts.h"

namespace qor::client {
namespace {

QString backendName(VpnBackend backend) {
  return backend == VpnBackend::legacyLauncher ? QStringLiteral("legacyLauncher") : QStringLiteral("qorAgent");
}

int wholeSecondsUp(std::chrono::milliseconds left) {
  // Rounds up: 1500 ms gives 2, 1000 ms gives 1, 1 ms gives 1, so a countdown never shows 0 while
  // time is left.
  return static_cast<int>((left.count() + 999) / 1000);
}

}  // namespace

VpnController::VpnController(Services services, VpnTiming timing, std::string dohResolver)
    : _services(services),
      _timing(timing),
      _profileFetch(services.meApi, services.readiness, services.log),
      _agentTunnel(services.agent, services.log, std::move(dohResolver), timing.handOverLimit),
      _legacyTunnel(services.launcher, services.log, timing.handOverLimit),
      _health(services.healthCheck, services.log, timing.health) {
  QObject::connect(&_health, &TunnelHealthMonitor::noTraffic, this, &VpnController::_onNoTraffic);
  // Resume and network events only request a check; checkNow does nothing while the monitor is
  // stopped.
  QObject::connect(&services.systemEvents, &SystemEvents::resumed, this,
                   [this] { _health.checkNow(QStringLiteral("resumed from sleep")); });
  QObject::connect(&services.systemEvents, &SystemEvents::networkChanged, this,
                   [this] { _health.checkNow(QStringLiteral("network changed")); });
}

VpnController::~VpnController() {
  _stopWatchdog();
  _health.stop();
}

void VpnController::_setState(VpnState state) {
  _state = std::move(state);
  // Checks belong to a connected tunnel, and so do network changes; recovery makes its own.
  if (std::holds_alternative<VpnConnected>(_state)) {
    _services.systemEvents.watchNetwork();
  } else {
    _health.stop();
  }
  Q_EMIT changed();
}

bool VpnController::_accessExpired() const {
  const AccessBinding& binding = _services.accessBinding.value();
  // An expired or revoked status ends access at once. Otherwise a validUntil at or before the
  // current clock time ends it, and no validUntil means no expiry.
  if (binding.status == AccessBindingStatus::expired || binding.status == AccessBindingStatus::revoked) return true;
  return binding.validUntil && *binding.validUntil <= _services.clock.now();
}

QCoro::Task<void> VpnController::connect() {
  // A connect while connecting, or while the tunnel is meant up, is ignored.
  if (std::holds_alternative<VpnConnecting>(_state) || tunnelMeantUp(_state)) co_return;
  if (_accessExpired()) {
    _setState(VpnError{vpn_texts::kKeyExpired, true});
    co_return;
  }
  const auto alive = _lifetime.watch();
  // The new number makes any earlier connect, disconnect or reconnect still awaiting give up at
  // its next check.
  const std::uint64_t attempt = ++_attempt;
  _setState(VpnConnecting{});
  _services.log.info(kVpnLogTag, QStringLiteral("connect requested"));

  auto profile = co_await _profileFetch.run();
  // A disconnect or newer connect during the fetch wins; this one returns without setting any
  // state.
  if (!alive || attempt != _attempt) co_return;
  if (!profile) {
    _setState(profile.error());
    co_return;
  }

  // A skewed clock stops the connect before any backend work, as a retryable error.
  if (const auto warning = clock_skew_gate::warning(_services.serverClock.skew())) {
    _services.log.warn(kVpnLogTag, QStringLiteral("clock skew %1m exceeds threshold")
                                       .arg(clock_skew_gate::wholeMinutes(*_services.serverClock.skew())));
    _setState(VpnError{*warning, true});
    co_return;
  }

  nlohmann::ordered_json config = std::move(*profile).config();
  co_await _handOver(attempt, std::move(config));
  if (!alive || attempt != _attempt) co_return;
  co_await _maybeStartWatchdog(attempt);
}

QCoro::Task<void> VpnController::_handOver(std::uint64_t attempt, nlohmann::ordered_json profile) {
  const auto alive = _lifetime.watch();
  const VpnBackend backend = _services.settings.vpnBackendProvider.value();
  _services.log.info(kVpnLogTag, QStringLiteral("backend=") + backendName(backend));

  // turn holds the backend lock until the coroutine returns, covering the bring-up and the
  // kill-switch engage.
  const auto turn = co_await _backend.lock();
  // A disconnect that came first has the backend to itself; nothing is handed over then.
  if (!alive || attempt != _attempt) co_return;
  HandOver handOver;
  if (backend == VpnBackend::qorAgent) {
    handOver = co_await _agentTunnel.bringUp(profile);
  } else {
    handOver = co_await _legacyTunnel.bringUp(profile, _services.settings.vpnModeProvider.value());
  }
  if (!alive) co_return;
  // Not awaited: it waits for the late start alongside this hand-over and takes the lock only
  // after this turn ends.
  if (handOver.lateTunnel) _takeDownIfLate(backend, handOver.lateTunnel);
  // A disconnect came meanwhile: it waits for this turn and takes down whatever came up.
  if (attempt != _attempt) co_return;
  if (handOver.failure) {
    _setState(*handOver.failure);
    co_return;
  }
  _runningProfile = std::move(profile);
  _setState(VpnConnected{});
  // The state shows connected before the kill switch is engaged. Legacy runs get an exit listener
  // instead, since they have no kill switch.
  _health.start();
  if (backend == VpnBackend::legacyLauncher) {
    _bindExitListener();
  } else if (_services.settings.killSwitchProvider.value()) {
    co_await _agentTunnel.engageKillSwitch();
  }
}

// A start given up at the time limit may still bring a tunnel up later. Unless a newer connect has
// succeeded since, that tunnel is one nobody shows as on, so it goes.
QCoro::Task<void> VpnController::_takeDownIfLate(VpnBackend backend, std::shared_ptr<PendingResult<bool>> lateTunnel) {
  const auto alive = _lifetime.watch();
  co_await lateTunnel->wait();
  // Nothing to do when the late start also failed.
  if (!alive || !*lateTunnel->value()) co_return;
  const auto turn = co_await _backend.lock();
  // Checked under the lock: if a newer connect has the tunnel meant up, the late tunnel is kept.
  if (!alive || tunnelMeantUp(_state)) co_return;
  _services.log.warn(kVpnLogTag, QStringLiteral("a tunnel came up after its connect was given up; taking it down"));
  if (backend == VpnBackend::qorAgent) {
    // The kill switch is left as it is: a swap that failed keeps traffic blocked, and after a
    // plain connect it was never engaged.
    co_await _agentTunnel.endTunnel();
  } else {
    co_await _legacyTunnel.takeDown();
  }
}

QCoro::Task<void> VpnController::disconnect() {
  // Clearing the flag is the signal: _reconnect, finding it false after its teardown, finishes the
  // disconnect itself. That is needed because _disconnect returns early in the disconnecting
  // state.
  if (std::exchange(_reconnectPending, false)) {
    // Asked while a silent reconnect takes the tunnel down: it is not brought up again.
    _stopWatchdog();
  }
  return _disconnect();
}

QCoro::Task<void> VpnController::_disconnect() {
  // A disconnect while idle or already disconnecting does nothing.
  if (std::holds_alternative<VpnDisconnecting>(_state) || std::holds_alternative<VpnIdle>(_state)) co_return;
  const auto alive = _lifetime.watch();
  const std::uint64_t attempt = ++_attempt;
  _setState(VpnDisconnecting{});
  _stopWatchdog();

  co_await _tearDown();
  if (!alive) co_return;
  QObject::disconnect(_exitSubscription);
  // A connect issued meanwhile owns the state now.
  if (attempt == _attempt) _setState(VpnIdle{});
}

QCoro::Task<void> VpnController::_tearDown() {
  const auto alive = _lifetime.watch();
  const auto turn = co_await _backend.lock();
  if (!alive) co_return;
  // The backend setting read now decides which tunnel is taken down.
  if (_services.settings.vpnBackendProvider.value() == VpnBackend::qorAgent) {
    co_await _agentTunnel.takeDown();
  } else {
    co_await _legacyTunnel.takeDown();
  }
}

QCoro::Task<void> VpnController::_maybeStartWatchdog(std::uint64_t attempt) {
  // At most one watchdog, created only while connected. The same checks are repeated after the
  // await, since state may change during the request.
  if (!std::holds_alternative<VpnConnected>(_state) || _watchdog) co_return;
  const auto alive = _lifetime.watch();
  const auto ready = co_await _services.meApi.getProfileReady();
  if (!alive || attempt != _attempt || !std::holds_alternative<VpnConnected>(_state) || _watchdog) co_return;
  std::optional<QString> baseline;
  // A failed profile-ready request starts the watchdog with no baseline version.
  if (ready) baseline = ready->expectedBundleVersion;
  _watchdog = std::make_shared<BundleWatchdog>(_services.meApi, _services.log, _timing.watchdog,
                                               [this] { return _reconnectForDrift(); });
  _watchdog->start(std::move(baseline));
}

void VpnController::_stopWatchdog() {
  if (const auto watchdog = std::exchange(_watchdog, nullptr)) watchdog->stop();
}

// The watchdog that asked for it stays on through the reconnect, so its cool-down holds.
QCoro::Task<std::expected<void, QString>> VpnController::_reconnectForDrift() {
  return _reconnect(/*keepWatchdog=*/true);
}

// A reconnect whose profile could not be fetched is tried again later, as long as the same
// tunnel is still up.
QCoro::Task<void> VpnController::_silentReconnect() {
  const auto alive = _lifetime.watch();
  const auto reconnected = co_await _reconnect(/*keepWatchdog=*/false);
  if (!alive || reconnected || !std::holds_alternative<VpnConnected>(_state)) co_return;
  // Retried after swapRetryDelay only if no newer attempt began and the tunnel is still connected.
  // The context object ties the timer to this controller's life.
  QTimer::singleShot(_timing.swapRetryDelay, this, [this, attempt = _attempt] {
    if (attempt == _attempt && std::holds_alternative<VpnConnected>(_state)) _silentReconnect();
  });
}

bool VpnController::_holdsKillSwitch() const {
  // Held only with the agent backend and the setting on.
  return _services.settings.vpnBackendProvider.value() == VpnBackend::qorAgent &&
         _services.settings.killSwitchProvider.value();
}

// For a swap or recovery, an agent with a held kill switch only ends the tunnel, so traffic stays
// blocked until the next one is up. Every other case gets a full takedown.
QCoro::Task<void> VpnController::_endForSwap() {
  if (_services.settings.vpnBackendProvider.value() == VpnBackend::legacyLauncher) {
    co_await _legacyTunnel.takeDown();
  } else if (_holdsKillSwitch()) {
    co_await _agentTunnel.endTunnel();
  } else {
    co_await _agentTunnel.takeDown();
  }
}

QCoro::Task<std::expected<void, QString>> VpnController::_reconnect(bool keepWatchdog) {
  using Failed = std::unexpected<QString>;
  if (!std::holds_alternative<VpnConnected>(_state)) co_return Failed(QStringLiteral("the tunnel is not connected"));
  const auto alive = _lifetime.watch();
  // The attempt is not bumped here: the fetch uses the live tunnel, and any operation started
  // meanwhile cancels the reconnect.
  const std::uint64_t running = _attempt;
  _services.log.info(kVpnLogTag, QStringLiteral("silent reconnect (bundle drift)"));

  // Through the running tunnel, before anything is taken down.
  auto profile = co_await _profileFetch.run();
  if (!alive) co_return Failed(QStringLiteral("gone"));
  if (running != _attempt || !std::holds_alternative<VpnConnected>(_state)) {
    co_return Failed(QStringLiteral("the tunnel changed meanwhile"));
  }
  if (!profile) {
    _services.log.warn(kVpnLogTag, QStringLiteral("silent reconnect: no new profile (") + profile.error().message +
                                       QStringLiteral("); the running tunnel stays"));
    co_return Failed(profile.error().message);
  }
  nlohmann::ordered_json config = std::move(*profile).config();

  // swap numbers the teardown phase; a connect issued during it bumps _attempt and takes over.
  const std::uint64_t swap = ++_attempt;
  // Before the state changes: a disconnect asked for on seeing it cancels the rest of the swap.
  _reconnectPending = true;
  _setState(VpnDisconnecting{});
  // A transport-driven swap drops its watchdog here, and _maybeStartWatchdog builds a fresh one
  // after success.
  if (!keepWatchdog) _stopWatchdog();
  {
    const auto turn = co_await _backend.lock();
    if (!alive) co_return Failed(QStringLiteral("gone"));
    co_await _endForSwap();
    if (!alive) co_return Failed(QStringLiteral("gone"));
    if (!std::exchange(_reconnectPending, false)) {
      // "Отключить" came meanwhile and found the state disconnecting: the rest of it is done here.
      if (_services.settings.vpnBackendProvider.value() == VpnBackend::qorAgent) co_await _agentTunnel.takeDown();
      if (!alive) co_return Failed(QStringLiteral("gone"));
      QObject::disconnect(_exitSubscription);
      if (swap == _attempt) _setState(VpnIdle{});
      co_return Failed(QStringLiteral("disconnected meanwhile"));
    }
  }
  // A connect issued meanwhile owns the state now (and engages the kill switch when it is up).
  if (swap != _attempt) co_return Failed(QStringLiteral("a connect took over"));
  // The swap passes through Idle, then runs a normal hand-over under a new attempt, as a
  // disconnect followed by a connect would.
  QObject::disconnect(_exitSubscription);
  _setState(VpnIdle{});

  const std::uint64_t attempt = ++_attempt;
  _setState(VpnConnecting{});
  co_await _handOver(attempt, std::move(config));
  if (!alive || attempt != _attempt) co_return Failed(QStringLiteral("disconnected meanwhile"));
  // A failed connect ends here, blocked when the kill switch was held: it was never released.
  if (const auto* failed = std::get_if<VpnError>(&_state)) {
    const QString message = failed->message;
    // Keeps the message and retryable flag and marks the error as holding traffic.
    if (_holdsKillSwitch()) _setState(VpnError{message, failed->retryable, /*trafficHeld=*/true});
    co_return Failed(message);
  }
  co_await _maybeStartWatchdog(attempt);
  co_return std::expected<void, QString>{};
}

void VpnController::_onNoTraffic() {
  // Recovery reuses the profile of the last successful hand-over instead of fetching a new one.
  if (!std::holds_alternative<VpnConnected>(_state) || !_runningProfile) return;
  _recover(++_attempt);
}

QCoro::Task<void> VpnController::_recover(std::uint64_t attempt) {
  const auto alive = _lifetime.watch();
  _services.log.warn(kVpnLogTag, QStringLiteral("no traffic through the tunnel; recovering"));
  _setState(VpnNoTraffic{});
  for (int made = 1;; ++made) {
    // The first try shows VpnNoTraffic; from the second on, VpnRecovering carries the try number.
    if (made > 1) _setState(VpnRecovering{made});
    const bool passes = co_await _reconnectInPlace(attempt);
    if (!alive || attempt != _attempt) co_return;
    if (passes) {
      _services.log.info(kVpnLogTag, QStringLiteral("recovered after %1 reconnect(s)").arg(made));
      _setState(VpnConnected{});
      _health.start();
      co_await _maybeStartWatchdog(attempt);
      co_return;
    }
    const auto pause = recoveryPause(_timing.recovery, made);
    // Counts down in tick steps. For example, a 5 s pause with a 1 s tick shows 5, 4, 3, 2, 1
    // seconds left; a 2.5 s pause shows 3, 2, 1 with a last sleep of 500 ms.
    for (auto left = pause; left.count() > 0; left -= _timing.recovery.tick) {
      VpnState waiting = VpnRecovering{made + 1, wholeSecondsUp(left)};
      if (waiting != _state) _setState(std::move(waiting));
      co_await sleepFor(std::min(left, _timing.recovery.tick));
      if (!alive || attempt != _attempt) co_return;
    }
  }
}

QCoro::Task<bool> VpnController::_reconnectInPlace(std::uint64_t attempt) {
  const auto alive = _lifetime.watch();
  {
    // The lock is released at the end of this block, before the health check, so a disconnect need
    // not wait for the check.
    const auto turn = co_await _backend.lock();
    if (!alive || attempt != _attempt) co_return false;
    _services.log.info(kVpnLogTag, QStringLiteral("recovery: reconnecting"));
    co_await _endForSwap();
    if (!alive || attempt != _attempt) co_return false;
    HandOver handOver;
    if (_services.settings.vpnBackendProvider.value() == VpnBackend::qorAgent) {
      handOver = co_await _agentTunnel.bringUp(*_runningProfile);
      if (!alive) co_return false;
      // The kill switch is engaged only after a successful bring-up.
      if (!handOver.failure && _services.settings.killSwitchProvider.value()) co_await _agentTunnel.engageKillSwitch();
    } else {
      handOver = co_await _legacyTunnel.bringUp(*_runningProfile, _services.settings.vpnModeProvider.value());
      if (!alive) co_return false;
      if (!handOver.failure) _bindExitListener();
    }
    // A start given up at its time limit is ended by the next reconnect or the disconnect.
    if (!alive || attempt != _attempt) co_return false;
    if (handOver.failure) {
      _services.log.warn(kVpnLogTag, QStringLiteral("recovery: reconnect failed: ") + handOver.failure->message);
      co_return false;
    }
  }
  // Success needs the new tunnel to pass a direct health check, not only to come up.
  const auto checked = co_await _services.healthCheck.run();
  if (!alive || attempt != _attempt) co_return false;
  if (!checked) _services.log.warn(kVpnLogTag, QStringLiteral("recovery: health check failed: ") + checked.error());
  co_return checked.has_value();
}
void VpnController::_bindExitListener() {
  QObject::disconnect(_exitSubscription);
  const auto run = _services.launcher.latestRun();
  if (!run) return;
  // A run that ended before binding has already emitted exited, so its code is handled at once.
  if (const auto code = run->exitCode()) {
    _onLegacyExit(*code);
    return;
  }
  _exitSubscription = QObject::connect(run.get(), &SingboxRun::exited, this, &VpnController::_onLegacyExit);
}

void VpnController::_onLegacyExit(int code) {
  // During recovery the tunnel program is ended and started again on purpose.
  if (!std::holds_alternative<VpnConnected>(_state)) return;
  // Code 0 gives the ended text. Any other code, for example -11 after a crash, gives the crash
  // prefix, the code and ")".
  _setState(VpnError{code != 0 ? vpn_texts::kSingboxCrashedPrefix + QString::number(code) + u')' : vpn_texts::kSingboxEnded,
                     true});
}

QCoro::Task<void> VpnController::setKillSwitch(bool enabled) {
  // A failed write is only logged; the in-memory setting still changes.
  if (const auto stored = _services.settingsStore.writeKillSwitch(enabled); !stored) {
    _services.log.warn(kVpnLogTag, QStringLiteral("kill-switch preference not stored: ") + stored.error().message);
  }
  _services.settings.killSwitchProvider.set(enabled);
  // Applied live only with the agent backend and a tunnel meant up; otherwise _handOver reads the
  // setting at the next connect.
  if (!tunnelMeantUp(_state) ||
      _services.settings.vpnBackendProvider.value() != VpnBackend::qorAgent) {
    co_return;
  }
  const auto alive = _lifetime.watch();
  AgentResult<bool> applied = AgentNotInstalled{};
  if (enabled) {
    applied = co_await _services.agent.killSwitchEngage();
  } else {
    applied = co_await _services.agent.killSwitchDisengage();
  }
  if (!alive) co_return;
  // Only an AgentRpcError is logged; other results are dropped.
  if (const auto* error = std::get_if<AgentRpcError>(&applied)) {
    _services.log.warn(kVpnLogTag, QStringLiteral("kill-switch toggle apply failed: ") + error->message);
  }
}

QCoro::Task<void> VpnController::setTransport(TransportPreference preference) {
  if (const auto stored = _services.settingsStore.writeTransport(preference); !stored) {
    _services.log.warn(kVpnLogTag, QStringLiteral("transport preference not stored: ") + stored.error().message);
  }
  _services.settings.transportPreferenceProvider.set(preference);
  // Without a session snapshot, the preference is only stored.
  if (!_services.sessionSnapshot.value()) co_return;

  const auto alive = _lifetime.watch();
  const auto switched = co_await _services.meApi.switchTransport(preference);
  if (!alive) co_return;
  if (!switched) {
    const MeApiError* error = asMeApiError(switched.error());
    _services.log.warn(
        kVpnLogTag, QStringLiteral("switch-transport failed: ") + (error ? error->name() : describe(switched.error())));
    co_return;
  }
  _services.log.info(kVpnLogTag, QStringLiteral("switch-transport ok: changed=%1 gw=%2 (%3)")
                                     .arg(switched->changed ? QStringLiteral("true") : QStringLiteral("false"),
                                          switched->gatewayName, switched->gatewayRole));
  // A server-side change swaps the running tunnel silently, and a failed profile fetch is retried
  // later.
  if (switched->changed && std::holds_alternative<VpnConnected>(_state)) co_await _silentReconnect();
}

void VpnController::hydrateSettings() {
  const VpnSettingsStore& store = _services.settingsStore;
  VpnSettingsHolders& settings = _services.settings;
  // Copies the stored mode, backend, kill switch, transport and region into the holders without
  // touching any tunnel.
  settings.vpnModeProvider.set(store.readMode());
  settings.vpnBackendProvider.set(store.readBackend());
  settings.killSwitchProvider.set(store.readKillSwitch());
  settings.transportPreferenceProvider.set(store.readTransport());
  settings.regionPreferenceProvider.set(store.readRegion());
}

}  // namespace qor::client
