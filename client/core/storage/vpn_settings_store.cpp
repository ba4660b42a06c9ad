/*
 * Turns raw preference values into VPN settings, each with its own default when the key is absent
 * or holds an unknown value; only the kill switch and the transport are written back.
 */
#include "core/storage/vpn_settings_store.h"

namespace qor::client {

namespace {
const QString kModeKey = QStringLiteral("qor.vpn.mode");
const QString kBackendKey = QStringLiteral("qor.vpn.backend");
const QString kKillSwitchKey = QStringLiteral("qor.vpn.kill_switch");
const QString kTransportKey = QStringLiteral("qor.vpn.transport");
const QString kRegionKey = QStringLiteral("qor.vpn.region");
}  // namespace

SingboxMode VpnSettingsStore::readMode() const {
  // An absent key compares unequal to "tun", so anything but that exact word, including no value,
  // reads as the system proxy.
  return _preferences.readText(kModeKey) == u"tun" ? SingboxMode::tun : SingboxMode::systemProxy;
}

VpnBackend VpnSettingsStore::readBackend() const {
  return vpnBackendFromKey(_preferences.readText(kBackendKey).value_or(QString()));
}

// The kill switch is on unless the store holds an explicit false.
bool VpnSettingsStore::readKillSwitch() const { return _preferences.readBool(kKillSwitchKey).value_or(true); }

TransportPreference VpnSettingsStore::readTransport() const {
  return _preferences.readText(kTransportKey) == u"direct" ? TransportPreference::direct
                                                            : TransportPreference::reality;
}

QString VpnSettingsStore::readRegion() const {
  // Only an absent key gives "auto"; a stored empty string is returned as it is.
  return _preferences.readText(kRegionKey).value_or(QStringLiteral("auto"));
}

StorageResult<void> VpnSettingsStore::writeKillSwitch(bool enabled) {
  return _preferences.writeBool(kKillSwitchKey, enabled);
}

StorageResult<void> VpnSettingsStore::writeTransport(TransportPreference transport) {
  return _preferences.writeText(kTransportKey, transportPreferenceWord(transport));
}

}  // namespace qor::client
