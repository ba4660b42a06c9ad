/*
 * The interface for plain preference storage. Reads are synchronous and give an optional value,
 * while writes and removal return a StorageResult so a backend can report a save that failed.
 */
#pragma once

#include <QString>
#include <optional>

#include "core/storage/storage_failure.h"

namespace qor::client {

// The user's persistent store of ordinary texts and booleans.
class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  virtual std::optional<QString> readText(const QString& key) const = 0;
  virtual std::optional<bool> readBool(const QString& key) const = 0;
  virtual StorageResult<void> writeText(const QString& key, const QString& value) = 0;
  virtual StorageResult<void> writeBool(const QString& key, bool value) = 0;
  virtual StorageResult<void> remove(const QString& key) = 0;
};

}  // namespace qor::client
