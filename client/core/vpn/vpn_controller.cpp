#include "core/vpn/vpn_controller.h"

#include "core/vpn/clock_skew_gate.h"
#include "core/vpn/vpn_texts.h"

namespace qor::client {
namespace {

const QString kTag = QStringLiteral("vpn");

QString backendName(VpnBackend backend) {
  return backend == VpnBackend::legacyLauncher ? QStringLiteral("legacyLauncher") : QStringLiteral("qorAgent");
}

}  // namespace

VpnController::VpnController(Services services, VpnTiming timing, std::string dohResolver)
    : _services(services),
      _timing(timing),
      _profileFetch(services.meApi, services.readiness, services.log),
      _agentTunnel(services.agent, services.log, std::move(dohResolver), timing.handOverLimit),
      _legacyTunnel(services.launcher, services.log, timing.handOverLimit) {}

VpnController::~VpnController() { _stopWatchdog(); }

void VpnController::_setState(VpnState state) {
  _state = std::move(state);
  Q_EMIT changed();
}

bool VpnController::_accessExpired() const {
  const AccessBinding& binding = _services.accessBinding.value();
  if (binding.status == AccessBindingStatus::expired || binding.status == AccessBindingStatus::revoked) return true;
  return binding.validUntil && *binding.validUntil <= _services.clock.now();
}

QCoro::Task<void> VpnController::connect() {
  if (std::holds_alternative<VpnConnecting>(_state) || std::holds_alternative<VpnConnected>(_state)) co_return;
  if (_accessExpired()) {
    _setState(VpnError{vpn_texts::kKeyExpired, true});
    co_return;
  }
  const auto alive = _lifetime.watch();
  const std::uint64_t attempt = ++_attempt;
  _setState(VpnConnecting{});
  _services.log.info(kTag, QStringLiteral("connect requested"));

  auto profile = co_await _profileFetch.run();
  if (!alive || attempt != _attempt) co_return;
  if (!profile) {
    _setState(profile.error());
    co_return;
  }

  if (const auto warning = clock_skew_gate::warning(_services.serverClock.skew())) {
    _services.log.warn(kTag, QStringLiteral("clock skew %1m exceeds threshold")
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
  _services.log.info(kTag, QStringLiteral("backend=") + backendName(backend));

  const auto turn = co_await _backend.lock();
  // A disconnect that came first has the backend to itself; nothing is handed over then.
  if (!alive || attempt != _attempt) co_return;
  HandOver handOver;
  if (backend == VpnBackend::qorAgent) {
    handOver = co_await _agentTunnel.bringUp(std::move(profile));
  } else {
    handOver = co_await _legacyTunnel.bringUp(std::move(profile), _services.settings.vpnModeProvider.value());
  }
  if (!alive) co_return;
  if (handOver.lateTunnel) _takeDownIfLate(backend, handOver.lateTunnel);
  // A disconnect came meanwhile: it waits for this turn and takes down whatever came up.
  if (attempt != _attempt) co_return;
  if (handOver.failure) {
    _setState(*handOver.failure);
    co_return;
  }
  _setState(VpnConnected{});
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
  if (!alive || !*lateTunnel->value()) co_return;
  const auto turn = co_await _backend.lock();
  if (!alive || std::holds_alternative<VpnConnected>(_state)) co_return;
  _services.log.warn(kTag, QStringLiteral("a tunnel came up after its connect was given up; taking it down"));
  if (backend == VpnBackend::qorAgent) {
    co_await _agentTunnel.takeDown();
  } else {
    co_await _legacyTunnel.takeDown();
  }
}

QCoro::Task<void> VpnController::disconnect() {
  if (std::exchange(_reconnectPending, false)) {
    // Asked while a silent reconnect takes the tunnel down: it is not brought up again.
    _stopWatchdog();
  }
  return _disconnect(/*keepWatchdog=*/false);
}

QCoro::Task<void> VpnController::_disconnect(bool keepWatchdog) {
  if (std::holds_alternative<VpnDisconnecting>(_state) || std::holds_alternative<VpnIdle>(_state)) co_return;
  const auto alive = _lifetime.watch();
  const std::uint64_t attempt = ++_attempt;
  _setState(VpnDisconnecting{});
  if (!keepWatchdog) _stopWatchdog();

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
  if (_services.settings.vpnBackendProvider.value() == VpnBackend::qorAgent) {
    co_await _agentTunnel.takeDown();
  } else {
    co_await _legacyTunnel.takeDown();
  }
}

QCoro::Task<void> VpnController::_maybeStartWatchdog(std::uint64_t attempt) {
  if (!std::holds_alternative<VpnConnected>(_state) || _watchdog) co_return;
  const auto alive = _lifetime.watch();
  const auto ready = co_await _services.meApi.getProfileReady();
  if (!alive || attempt != _attempt || !std::holds_alternative<VpnConnected>(_state) || _watchdog) co_return;
  std::optional<QString> baseline;
  if (ready) baseline = ready->expectedBundleVersion;
  _watchdog = std::make_shared<BundleWatchdog>(_services.meApi, _services.log, _timing.watchdog,
                                               [this] { return _reconnectForDrift(); });
  _watchdog->start(std::move(baseline));
}

void VpnController::_stopWatchdog() {
  if (const auto watchdog = std::exchange(_watchdog, nullptr)) watchdog->stop();
}

// The watchdog that asked for it stays on through the reconnect, so its cool-down holds.
QCoro::Task<void> VpnController::_reconnectForDrift() { return _reconnect(/*keepWatchdog=*/true); }

QCoro::Task<void> VpnController::_silentReconnect() { return _reconnect(/*keepWatchdog=*/false); }

QCoro::Task<void> VpnController::_reconnect(bool keepWatchdog) {
  const auto alive = _lifetime.watch();
  _services.log.info(kTag, QStringLiteral("silent reconnect (bundle drift)"));
  _reconnectPending = true;
  co_await _disconnect(keepWatchdog);
  if (!alive || !std::exchange(_reconnectPending, false)) co_return;
  co_await connect();
}

void VpnController::_bindExitListener() {
  QObject::disconnect(_exitSubscription);
  const auto run = _services.launcher.latestRun();
  if (!run) return;
  if (const auto code = run->exitCode()) {
    _onLegacyExit(*code);
    return;
  }
  _exitSubscription = QObject::connect(run.get(), &SingboxRun::exited, this, &VpnController::_onLegacyExit);
}

void VpnController::_onLegacyExit(int code) {
  if (!std::holds_alternative<VpnConnected>(_state)) return;
  _setState(VpnError{code != 0 ? vpn_texts::kSingboxCrashedPrefix + QString::number(code) + u')' : vpn_texts::kSingboxEnded,
                     true});
}

QCoro::Task<void> VpnController::setKillSwitch(bool enabled) {
  if (const auto stored = _services.settingsStore.writeKillSwitch(enabled); !stored) {
    _services.log.warn(kTag, QStringLiteral("kill-switch preference not stored: ") + stored.error().message);
  }
  _services.settings.killSwitchProvider.set(enabled);
  if (!std::holds_alternative<VpnConnected>(_state) ||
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
  if (const auto* error = std::get_if<AgentRpcError>(&applied)) {
    _services.log.warn(kTag, QStringLiteral("kill-switch toggle apply failed: ") + error->message);
  }
}

QCoro::Task<void> VpnController::setTransport(TransportPreference preference) {
  if (const auto stored = _services.settingsStore.writeTransport(preference); !stored) {
    _services.log.warn(kTag, QStringLiteral("transport preference not stored: ") + stored.error().message);
  }
  _services.settings.transportPreferenceProvider.set(preference);
  if (!_services.sessionSnapshot.value()) co_return;

  const auto alive = _lifetime.watch();
  const auto switched = co_await _services.meApi.switchTransport(preference);
  if (!alive) co_return;
  if (!switched) {
    const MeApiError* error = asMeApiError(switched.error());
    _services.log.warn(kTag,
                       QStringLiteral("switch-transport failed: ") + (error ? error->name() : describe(switched.error())));
    co_return;
  }
  _services.log.info(kTag, QStringLiteral("switch-transport ok: changed=%1 gw=%2 (%3)")
                               .arg(switched->changed ? QStringLiteral("true") : QStringLiteral("false"),
                                    switched->gatewayName, switched->gatewayRole));
  if (switched->changed && std::holds_alternative<VpnConnected>(_state)) co_await _silentReconnect();
}

void VpnController::hydrateSettings() {
  const VpnSettingsStore& store = _services.settingsStore;
  VpnSettingsHolders& settings = _services.settings;
  settings.vpnModeProvider.set(store.readMode());
  settings.vpnBackendProvider.set(store.readBackend());
  settings.killSwitchProvider.set(store.readKillSwitch());
  settings.transportPreferenceProvider.set(store.readTransport());
  settings.regionPreferenceProvider.set(store.readRegion());
}

}  // namespace qor::client
