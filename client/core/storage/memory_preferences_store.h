/*
 * Declares a PreferencesStore kept wholly in a map, so tests can inspect what the code under test
 * wrote.
 */
#pragma once

#include <QMap>
#include <QVariant>

#include "core/storage/preferences_store.h"

namespace qor::client {

// An in-process preferences store for tests.
class MemoryPreferencesStore : public PreferencesStore {
 public:
  std::optional<QString> readText(const QString& key) const override;
  std::optional<bool> readBool(const QString& key) const override;
  StorageResult<void> writeText(const QString& key, const QString& value) override;
  StorageResult<void> writeBool(const QString& key, bool value) override;
  StorageResult<void> remove(const QString& key) override;

  // Each entry holds the QString or bool exactly as last written; a text and a bool under one key
  // replace each other.
  const QMap<QString, QVariant>& values() const { return _values; }

 private:
  QMap<QString, QVariant> _values;
};

}  // namespace qor::client
