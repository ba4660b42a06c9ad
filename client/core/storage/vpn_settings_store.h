#pragma once

#include "core/storage/preferences_store.h"
#include "core/storage/vpn_setting_values.h"

namespace qor::client {

// The VPN settings in the preferences store. Mode, backend and region have no writer here:
// they change only outside the application.
class VpnSettingsStore {
 public:
  explicit VpnSettingsStore(PreferencesStore& preferences) : _preferences(preferences) {}

  SingboxMode readMode() const;
  VpnBackend readBackend() const;
  bool readKillSwitch() const;
  TransportPreference readTransport() const;
  QString readRegion() const;

  StorageResult<void> writeKillSwitch(bool enabled);
  StorageResult<void> writeTransport(TransportPreference transport);

 private:
  PreferencesStore& _preferences;
};

}  // namespace qor::client
