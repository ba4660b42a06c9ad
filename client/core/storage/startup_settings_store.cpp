/*
 * Reads and writes the two start-up switches as booleans under fixed keys of the shared
 * preferences store; each read gives false when the store returns no value, and each write returns
 * the store's own result unchanged.
 */
#include "core/storage/startup_settings_store.h"

namespace qor::client {

namespace {
const QString kConnectAtStartKey = QStringLiteral("qor.app.connect_at_start");
const QString kLaunchAtLoginKey = QStringLiteral("qor.app.launch_at_login");
}  // namespace

bool StartupSettingsStore::readConnectAtStart() const {
  return _preferences.readBool(kConnectAtStartKey).value_or(false);
}

bool StartupSettingsStore::readLaunchAtLogin() const { return _preferences.readBool(kLaunchAtLoginKey).value_or(false); }

StorageResult<void> StartupSettingsStore::writeConnectAtStart(bool enabled) {
  return _preferences.writeBool(kConnectAtStartKey, enabled);
}

StorageResult<void> StartupSettingsStore::writeLaunchAtLogin(bool enabled) {
  return _preferences.writeBool(kLaunchAtLoginKey, enabled);
}

}  // namespace qor::client
