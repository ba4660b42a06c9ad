#pragma once

#include <QSettings>

#include "core/storage/preferences_store.h"

namespace qor::client {

// Preferences in a QSettings file of the user (the application's organisation and name).
class SettingsPreferencesStore : public PreferencesStore {
 public:
  // The default file of the application, or an explicit INI file.
  SettingsPreferencesStore();
  explicit SettingsPreferencesStore(const QString& iniFile);

  std::optional<QString> readText(const QString& key) const override;
  std::optional<bool> readBool(const QString& key) const override;
  StorageResult<void> writeText(const QString& key, const QString& value) override;
  StorageResult<void> writeBool(const QString& key, bool value) override;
  StorageResult<void> remove(const QString& key) override;

 private:
  StorageResult<void> _flush();

  QSettings _settings;
};

}  // namespace qor::client
