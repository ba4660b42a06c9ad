#pragma once

#include <memory>

#include "app/providers/vpn_provider_overrides.h"
#include "core/vpn/agent_client.h"
#include "core/vpn/connection_stats_poller.h"
#include "core/vpn/singbox_launcher.h"
#include "core/vpn/vpn_controller.h"
#include "core/vpn/vpn_settings_holders.h"

namespace qor::client {

class ProviderContainer;

// The VPN's app-wide holders, created on first use over the container's foundation holders.
class VpnProviders {
 public:
  VpnProviders(ProviderContainer& app, VpnProviderOverrides overrides);
  ~VpnProviders();
  VpnProviders(const VpnProviders&) = delete;
  VpnProviders& operator=(const VpnProviders&) = delete;

  AgentClient& agentClientProvider();
  // Stops a sing-box it still runs when the holder goes.
  SingboxLauncher& singboxLauncherProvider();
  VpnSettingsHolders& settings();
  Observable<VpnBackend>& vpnBackendProvider() { return settings().vpnBackendProvider; }
  Observable<SingboxMode>& vpnModeProvider() { return settings().vpnModeProvider; }
  Observable<bool>& killSwitchProvider() { return settings().killSwitchProvider; }
  Observable<TransportPreference>& transportPreferenceProvider() { return settings().transportPreferenceProvider; }
  Observable<QString>& regionPreferenceProvider() { return settings().regionPreferenceProvider; }
  VpnController& vpnControllerProvider();
  // The system's sleep and network events, and the tunnel's health check.
  SystemEvents& systemEvents();
  TunnelHealthCheck& healthCheck();
  // Follows the controller: polls the agent while a tunnel runs through it and the window shows
  // (which the root tells it).
  ConnectionStatsPoller& connectionStatsPollerProvider();

 private:
  ProviderContainer& _app;
  VpnProviderOverrides _overrides;

  // Declared in dependency order, so each is destroyed before what it uses.
  std::unique_ptr<VpnSettingsHolders> _settings;
  std::unique_ptr<AgentClient> _agentClient;
  std::unique_ptr<SingboxLauncher> _launcher;
  std::shared_ptr<SystemEvents> _systemEvents;
  std::unique_ptr<TunnelHealthCheck> _healthCheck;
  std::unique_ptr<VpnController> _controller;
  std::unique_ptr<ConnectionStatsPoller> _statsPoller;
};

}  // namespace qor::client
