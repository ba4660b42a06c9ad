#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/storage/storage_failure.h"

namespace qor::client {

// The user's secure key-value store for secrets.
class SecureStore {
 public:
  virtual ~SecureStore() = default;
  // None when the key is absent.
  virtual QCoro::Task<StorageResult<std::optional<QString>>> read(QString key) = 0;
  virtual QCoro::Task<StorageResult<void>> write(QString key, QString value) = 0;
  // Removing an absent key succeeds.
  virtual QCoro::Task<StorageResult<void>> remove(QString key) = 0;
};

}  // namespace qor::client
