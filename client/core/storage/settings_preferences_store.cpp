/*
 * Keeps preferences in QSettings, either at its default location or in a given INI file. Every
 * write or removal is synced to disk at once, and an error is reported as a StorageFailure naming
 * the file.
 */
#include "core/storage/settings_preferences_store.h"

namespace qor::client {

SettingsPreferencesStore::SettingsPreferencesStore() = default;

SettingsPreferencesStore::SettingsPreferencesStore(const QString& iniFile) : _settings(iniFile, QSettings::IniFormat) {}

std::optional<QString> SettingsPreferencesStore::readText(const QString& key) const {
  const QVariant value = _settings.value(key);
  // An invalid QVariant means the key was never stored, which differs from a stored empty string.
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

std::optional<bool> SettingsPreferencesStore::readBool(const QString& key) const {
  const QVariant value = _settings.value(key);
  // INI files keep booleans as the words true/false; anything else is not a stored boolean.
  if (!value.isValid()) return std::nullopt;
  const QString word = value.toString();
  if (word == u"true") return true;
  if (word == u"false") return false;
  return std::nullopt;
}

StorageResult<void> SettingsPreferencesStore::writeText(const QString& key, const QString& value) {
  _settings.setValue(key, value);
  return _flush();
}

StorageResult<void> SettingsPreferencesStore::writeBool(const QString& key, bool value) {
  _settings.setValue(key, value);
  return _flush();
}

StorageResult<void> SettingsPreferencesStore::remove(const QString& key) {
  _settings.remove(key);
  return _flush();
}

StorageResult<void> SettingsPreferencesStore::_flush() {
  // sync writes pending changes and rereads the file; its status then tells whether that worked.
  _settings.sync();
  if (_settings.status() != QSettings::NoError) {
    return std::unexpected(StorageFailure{QStringLiteral("preferences: could not write ") + _settings.fileName()});
  }
  return {};
}

}  // namespace qor::client
