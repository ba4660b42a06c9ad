#pragma once

#include "core/storage/preferences_store.h"

namespace qor::client {

// What the app does when it starts, in the preferences store; both off until chosen.
class StartupSettingsStore {
 public:
  explicit StartupSettingsStore(PreferencesStore& preferences) : _preferences(preferences) {}

  bool readConnectAtStart() const;
  bool readLaunchAtLogin() const;
  StorageResult<void> writeConnectAtStart(bool enabled);
  StorageResult<void> writeLaunchAtLogin(bool enabled);

 private:
  PreferencesStore& _preferences;
};

}  // namespace qor::client
