#pragma once

#include <QMap>

#include "core/storage/secure_store.h"

namespace qor::client {

// An in-process secure store for tests; can be told to fail like a missing keyring.
class MemorySecureStore : public SecureStore {
 public:
  QCoro::Task<StorageResult<std::optional<QString>>> read(QString key) override;
  QCoro::Task<StorageResult<void>> write(QString key, QString value) override;
  QCoro::Task<StorageResult<void>> remove(QString key) override;

  void setFailing(bool failing) { _failing = failing; }
  const QMap<QString, QString>& values() const { return _values; }

 private:
  QMap<QString, QString> _values;
  bool _failing = false;
};

}  // namespace qor::client
