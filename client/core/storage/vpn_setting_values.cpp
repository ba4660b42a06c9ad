/*
 * Maps stored text to a backend and a transport to its word; only exact, case-sensitive matches
 * pick the non-default value.
 */
#include "core/storage/vpn_setting_values.h"

namespace qor::client {

VpnBackend vpnBackendFromKey(const QString& key) {
  return key == u"legacy" ? VpnBackend::legacyLauncher : VpnBackend::qorAgent;
}

QString transportPreferenceWord(TransportPreference transport) {
  return transport == TransportPreference::direct ? QStringLiteral("direct") : QStringLiteral("reality");
}

}  // namespace qor::client
