/*
 * Creates the VPN holders on first use, on top of the container's foundation holders; test
 * overrides replace the endpoint, timings, launcher options and system events. The VPN controller
 * gathers all of them together with the container's session, access and clock holders. The stats
 * poller sits on the agent client and the controller and keeps its tunnel-up flag in step with the
 * controller's state and the chosen backend.
 */
#include "app/providers/vpn_providers.h"

#include "app/providers/lazy_holder.h"
#include "app/providers/provider_container.h"

namespace qor::client {

VpnProviders::VpnProviders(ProviderContainer& app, VpnProviderOverrides overrides)
    : _app(app), _overrides(std::move(overrides)) {}

VpnProviders::~VpnProviders() = default;

AgentClient& VpnProviders::agentClientProvider() {
  return lazy(_agentClient, [&] {
    // Without an override the endpoint is read from the environment; the agent's traffic goes to
    // the container's network log.
    return std::make_unique<AgentClient>(_overrides.agentEndpoint.value_or(AgentEndpoint::fromEnvironment()),
                                         _overrides.agentTiming.value_or(AgentTiming{}), _app.networkLog());
  });
}

SingboxLauncher& VpnProviders::singboxLauncherProvider() {
  return lazy(_launcher, [&] {
    // Default launcher options are derived from the settings' DoH resolver, converted to a
    // std::string.
    return std::make_unique<SingboxLauncher>(_overrides.launcherOptions.value_or(
        SingboxLauncherOptions::forThisProgram(_app.settings().dohResolver.toStdString())));
  });
}

VpnSettingsHolders& VpnProviders::settings() {
  return lazy(_settings, [] { return std::make_unique<VpnSettingsHolders>(); });
}

SystemEvents& VpnProviders::systemEvents() {
  return lazy(_systemEvents, [&] { return _overrides.systemEvents ? _overrides.systemEvents : makeSystemEvents(); });
}

TunnelHealthCheck& VpnProviders::healthCheck() {
  return lazy(_healthCheck, [&] {
    // Only the health part of the VPN timing reaches the check.
    return std::make_unique<TunnelHealthCheck>(_app.settings(), _overrides.vpnTiming.value_or(VpnTiming{}).health);
  });
}

VpnController& VpnProviders::vpnControllerProvider() {
  return lazy(_controller, [&] {
    // Builds any missing local holders (agent client, launcher, settings, health check, system
    // events) and the container's holders, in the listed order.
    return std::make_unique<VpnController>(
        VpnController::Services{_app.meApiProvider(), agentClientProvider(), singboxLauncherProvider(),
                                _app.vpnSettingsStoreProvider(), settings(), _app.accessBindingProvider(),
                                _app.sessionSnapshotProvider(), _app.profileReadyWait(), _app.serverClock(),
                                _app.clock(), _app.networkLog(), healthCheck(), systemEvents()},
        _overrides.vpnTiming.value_or(VpnTiming{}), _app.settings().dohResolver.toStdString());
  });
}

ConnectionStatsPoller& VpnProviders::connectionStatsPollerProvider() {
  return lazy(_statsPoller, [&] {
    // The stats callback holds the agent client by reference. It is safe because `_agentClient` is
    // declared before `_statsPoller`, so it is destroyed after the poller.
    auto poller = std::make_unique<ConnectionStatsPoller>([&agent = agentClientProvider()] { return agent.stats(); },
                                                          _app.networkLog());
    VpnController& controller = vpnControllerProvider();
    Observable<VpnBackend>& backend = vpnBackendProvider();
    // The tunnel counts as up only when the controller is VpnConnected and the backend is
    // qorAgent. For example, a connected state on another backend gives false, so that tunnel is
    // not polled.
    const auto follow = [poller = poller.get(), &controller, &backend] {
      poller->setTunnelUp(std::holds_alternative<VpnConnected>(controller.state()) &&
                          backend.value() == VpnBackend::qorAgent);
    };
    // With the poller as the context, both connections end when the poller is destroyed.
    QObject::connect(&controller, &VpnController::changed, poller.get(), follow);
    QObject::connect(&backend, &ObservableSignals::changed, poller.get(), follow);
    // Run once now, so the poller starts from the current state instead of waiting for the first
    // change.
    follow();
    return poller;
  });
}

}  // namespace qor::client
