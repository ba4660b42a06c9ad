/*
 * Implements the test secure store on a plain map. While setFailing(true) is in effect, every
 * operation returns the same "no keyring" failure before it touches the map.
 */
#include "core/storage/memory_secure_store.h"

namespace qor::client {

namespace {
StorageFailure unavailable() { return StorageFailure{QStringLiteral("secure store: no keyring available")}; }
}  // namespace

QCoro::Task<StorageResult<std::optional<QString>>> MemorySecureStore::read(QString key) {
  if (_failing) co_return std::unexpected(unavailable());
  const auto it = _values.constFind(key);
  // A missing key gives an empty optional rather than a failure, as the keyring store does.
  if (it == _values.cend()) co_return std::optional<QString>();
  co_return std::optional<QString>(*it);
}

QCoro::Task<StorageResult<void>> MemorySecureStore::write(QString key, QString value) {
  if (_failing) co_return std::unexpected(unavailable());
  _values.insert(key, value);
  co_return StorageResult<void>();
}

QCoro::Task<StorageResult<void>> MemorySecureStore::remove(QString key) {
  if (_failing) co_return std::unexpected(unavailable());
  // Removing a key that is not there still succeeds.
  _values.remove(key);
  co_return StorageResult<void>();
}

}  // namespace qor::client
