#pragma once

#include "core/storage/secure_store.h"

namespace qor::client {

// The Windows Credential Manager (the user's generic credentials, protected with the user's
// logon through DPAPI). Each key is one credential named "<service>/<key>" whose secret is the
// value in UTF-8. A credential holds at most 2560 bytes (CRED_MAX_CREDENTIAL_BLOB_SIZE); a longer
// value is refused, never cut.
class WindowsCredentialStore : public SecureStore {
 public:
  explicit WindowsCredentialStore(QString service) : _service(std::move(service)) {}

  QCoro::Task<StorageResult<std::optional<QString>>> read(QString key) override;
  QCoro::Task<StorageResult<void>> write(QString key, QString value) override;
  QCoro::Task<StorageResult<void>> remove(QString key) override;

  // The credential's name for `key`.
  QString targetName(const QString& key) const { return _service + u'/' + key; }

 private:
  QString _service;
};

}  // namespace qor::client
