/*
 * Keeps the token, refresh token and access code in the secure store and the other session values
 * in the preferences, with an in-memory cache of secrets in front of the secure store. _readSecret
 * and _writeSecret serve and update that cache, using the _secretWrites counter so that an answer
 * overtaken by a later write is never cached. load, save, clear and updateTokens are built from
 * these and _writePlain, and each stops at its first failure.
 */
#include "core/storage/session_store.h"

#include "core/storage/session_keys.h"

namespace qor::client {

namespace keys = session_keys;

QCoro::Task<StorageResult<std::optional<QString>>> SessionStore::_readSecret(QString key) {
  // A cached entry answers without a bus round trip, including a cached absence (nullopt).
  if (const auto known = _knownSecrets.find(key); known != _knownSecrets.end()) {
    // A copy made here: GCC 12 moves the value out of the map when it is converted in co_return.
    const StorageResult<std::optional<QString>> copy(known->second);
    co_return copy;
  }
  // If a write starts while this read awaits, the counter moves on; the possibly stale answer is
  // still returned but is not cached.
  const quint64 writesBefore = _secretWrites;
  auto secret = co_await _secure.read(key);
  if (!secret) co_return std::unexpected(secret.error());
  // A secret absent from the secure store falls back to the preferences copy.
  const std::optional<QString> value = *secret ? *secret : _preferences.readText(key);
  if (_secretWrites == writesBefore) _knownSecrets[key] = value;
  co_return value;
}

QCoro::Task<StorageResult<void>> SessionStore::_writeSecret(QString key, std::optional<QString> value) {
  // Erasing first means reads during the await go to the store rather than to the old cached
  // value.
  const quint64 write = ++_secretWrites;
  _knownSecrets.erase(key);
  StorageResult<void> written;
  if (value) {
    written = co_await _secure.write(key, *value);
  } else {
    written = co_await _secure.remove(key);
  }
  // The preferences copy is dropped only after the secure write succeeds, which completes the
  // move. On any failure the key stays uncached.
  if (written) written = _preferences.remove(key);
  if (written && write == _secretWrites) _knownSecrets[key] = value;
  co_return written;
}

StorageResult<void> SessionStore::_writePlain(const QString& key, const std::optional<QString>& value) {
  return value ? _preferences.writeText(key, *value) : _preferences.remove(key);
}

QCoro::Task<StorageResult<std::optional<PersistedSession>>> SessionStore::load() {
  // Dropping the cache makes load read the stores themselves.
  _knownSecrets.clear();
  auto token = co_await _readSecret(keys::token);
  if (!token) co_return std::unexpected(token.error());
  auto refreshToken = co_await _readSecret(keys::refreshToken);
  if (!refreshToken) co_return std::unexpected(refreshToken.error());
  auto accessCode = co_await _readSecret(keys::accessCode);
  if (!accessCode) co_return std::unexpected(accessCode.error());
  const auto accessKeyId = _preferences.readText(keys::accessKeyId);
  const auto deviceId = _preferences.readText(keys::deviceId);
  // The refresh token may be absent; without any of the other four values, no session is returned.
  if (!*token || !accessKeyId || !deviceId || !*accessCode) co_return std::optional<PersistedSession>();
  co_return PersistedSession{
      .token = **token,
      .accessKeyId = *accessKeyId,
      .deviceId = *deviceId,
      .accessCode = **accessCode,
      .refreshToken = *refreshToken,
      .telegramUserId = _preferences.readText(keys::telegramUserId),
      .telegramUsername = _preferences.readText(keys::telegramUsername),
      .deviceFingerprint = _preferences.readText(keys::deviceFingerprint),
  };
}

QCoro::Task<StorageResult<void>> SessionStore::save(PersistedSession session) {
  // Writes go one by one and stop at the first failure, so values written before it stay written.
  if (auto r = co_await _writeSecret(keys::token, session.token); !r) co_return r;
  if (auto r = co_await _writeSecret(keys::refreshToken, session.refreshToken); !r) co_return r;
  if (auto r = _writePlain(keys::accessKeyId, session.accessKeyId); !r) co_return r;
  if (auto r = _writePlain(keys::deviceId, session.deviceId); !r) co_return r;
  if (auto r = co_await _writeSecret(keys::accessCode, session.accessCode); !r) co_return r;
  if (auto r = _writePlain(keys::telegramUserId, session.telegramUserId); !r) co_return r;
  if (auto r = _writePlain(keys::telegramUsername, session.telegramUsername); !r) co_return r;
  co_return _writePlain(keys::deviceFingerprint, session.deviceFingerprint);
}

QCoro::Task<StorageResult<void>> SessionStore::clear() {
  // Secrets first, then the plain values; removing an absent secret succeeds, per SecureStore.
  for (const QString& key : {keys::token, keys::refreshToken, keys::accessCode}) {
    if (auto r = co_await _writeSecret(key, std::nullopt); !r) co_return r;
  }
  for (const QString& key : {keys::accessKeyId, keys::deviceId, keys::telegramUserId, keys::telegramUsername,
                             keys::deviceFingerprint}) {
    if (auto r = _preferences.remove(key); !r) co_return r;
  }
  co_return StorageResult<void>();
}

QCoro::Task<StorageResult<std::optional<QString>>> SessionStore::readToken() { return _readSecret(keys::token); }

QCoro::Task<StorageResult<std::optional<QString>>> SessionStore::readRefresh() {
  return _readSecret(keys::refreshToken);
}

std::optional<QString> SessionStore::readFingerprint() const {
  return _preferences.readText(keys::deviceFingerprint);
}

QCoro::Task<StorageResult<void>> SessionStore::updateTokens(std::optional<QString> accessKeyId,
                                                            std::optional<QString> token,
                                                            std::optional<QString> refreshToken,
                                                            std::optional<QString> telegramUserId) {
  // Empty optionals are skipped, so this call never erases a stored value.
  if (token) {
    if (auto r = co_await _writeSecret(keys::token, token); !r) co_return r;
  }
  if (refreshToken) {
    if (auto r = co_await _writeSecret(keys::refreshToken, refreshToken); !r) co_return r;
  }
  if (accessKeyId) {
    if (auto r = _writePlain(keys::accessKeyId, accessKeyId); !r) co_return r;
  }
  if (telegramUserId) {
    if (auto r = _writePlain(keys::telegramUserId, telegramUserId); !r) co_return r;
  }
  co_return StorageResult<void>();
}

}  // namespace qor::client
