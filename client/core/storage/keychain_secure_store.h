#pragma once

#include "core/storage/secure_store.h"

namespace qor::client {

// The platform keyring through QtKeychain (Secret Service on Linux, Credential Store on Windows).
// Where no keyring runs, every operation fails: secrets never fall back to plain text.
class KeychainSecureStore : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service) : _service(std::move(service)) {}

  QCoro::Task<StorageResult<std::optional<QString>>> read(QString key) override;
  QCoro::Task<StorageResult<void>> write(QString key, QString value) override;
  QCoro::Task<StorageResult<void>> remove(QString key) override;

 private:
  QString _service;
};

}  // namespace qor::client
