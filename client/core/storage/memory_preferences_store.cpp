/*
 * Implements the test preferences store as one map of variants. Writes insert, remove erases, and
 * reads give a value only when its stored type matches the type asked for. None of the writes can
 * fail.
 */
#include "core/storage/memory_preferences_store.h"

namespace qor::client {

std::optional<QString> MemoryPreferencesStore::readText(const QString& key) const {
  const auto it = _values.constFind(key);
  // A key written as a bool reads as absent through readText, and the other way round; no
  // conversion is tried.
  if (it == _values.cend() || it->typeId() != QMetaType::QString) return std::nullopt;
  return it->toString();
}

std::optional<bool> MemoryPreferencesStore::readBool(const QString& key) const {
  const auto it = _values.constFind(key);
  if (it == _values.cend() || it->typeId() != QMetaType::Bool) return std::nullopt;
  return it->toBool();
}

StorageResult<void> MemoryPreferencesStore::writeText(const QString& key, const QString& value) {
  _values.insert(key, value);
  return {};
}

StorageResult<void> MemoryPreferencesStore::writeBool(const QString& key, bool value) {
  _values.insert(key, value);
  return {};
}

StorageResult<void> MemoryPreferencesStore::remove(const QString& key) {
  // Removing a key that is not there is a no-op that still succeeds.
  _values.remove(key);
  return {};
}

}  // namespace qor::client
