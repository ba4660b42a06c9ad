#pragma once

#include <QString>

namespace qor::client {

// How the tunnel program is run.
enum class SingboxMode { tun, systemProxy };

// Who runs the tunnel program: the agent service, or the client itself.
enum class VpnBackend {
  qorAgent,
  legacyLauncher,
};

// "qor_agent" and "legacy" name the two backends; anything else is the agent.
VpnBackend vpnBackendFromKey(const QString& key);

// The user's transport choice; on the wire the words "reality" and "direct".
enum class TransportPreference { reality, direct };

QString transportPreferenceWord(TransportPreference transport);

}  // namespace qor::client
