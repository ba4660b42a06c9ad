#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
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

// The user's secure store of this platform, holding the app's own entries (each platform's
// implementation file, which the build picks, defines it).
std::shared_ptr<SecureStore> makeSystemSecureStore();

// The service name the app files its secure entries under.
inline const QString kSecureStoreService = QStringLiteral("qor");

}  // namespace qor::client
