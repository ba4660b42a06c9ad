#pragma once

#include <QString>

#include "core/state/observable.h"
#include "core/storage/vpn_setting_values.h"

namespace qor::client {

// The five app-wide VPN settings, each an observable holder with its built-in value until the
// stored values are loaded at start-up (VpnController::hydrateSettings).
struct VpnSettingsHolders {
  // Who runs the tunnel: read by connect, disconnect, the kill-switch toggle and the update flow.
  Observable<VpnBackend> vpnBackendProvider{VpnBackend::qorAgent};
  // How the legacy launcher runs sing-box.
  Observable<SingboxMode> vpnModeProvider{SingboxMode::tun};
  // Engage the agent's kill switch after each connect.
  Observable<bool> killSwitchProvider{true};
  Observable<TransportPreference> transportPreferenceProvider{TransportPreference::reality};
  Observable<QString> regionPreferenceProvider{QStringLiteral("auto")};
};

}  // namespace qor::client
