#pragma once

#include <QCoroTask>
#include <map>
#include <optional>

#include "core/storage/persisted_session.h"
#include "core/storage/preferences_store.h"
#include "core/storage/secure_store.h"

namespace qor::client {

// The stored session: the token, refresh token and access code in the secure store, the other
// values in the preferences. Values that earlier installations left in the preferences are still
// read and move to the secure store on the next write.
// The secrets are kept in memory once loaded or written: every request needs the token, and the
// keyring answers one job at a time over D-Bus.
class SessionStore {
 public:
  SessionStore(SecureStore& secure, PreferencesStore& preferences) : _secure(secure), _preferences(preferences) {}

  // None unless token, access key id, device id and access code are all present. Always reads the
  // stores themselves.
  QCoro::Task<StorageResult<std::optional<PersistedSession>>> load();
  QCoro::Task<StorageResult<void>> save(PersistedSession session);
  QCoro::Task<StorageResult<void>> clear();

  QCoro::Task<StorageResult<std::optional<QString>>> readToken();
  QCoro::Task<StorageResult<std::optional<QString>>> readRefresh();
  std::optional<QString> readFingerprint() const;

  // Writes only the values given; the others stay as stored.
  QCoro::Task<StorageResult<void>> updateTokens(std::optional<QString> accessKeyId, std::optional<QString> token,
                                                std::optional<QString> refreshToken = std::nullopt,
                                                std::optional<QString> telegramUserId = std::nullopt);

 private:
  QCoro::Task<StorageResult<std::optional<QString>>> _readSecret(QString key);
  QCoro::Task<StorageResult<void>> _writeSecret(QString key, std::optional<QString> value);
  StorageResult<void> _writePlain(const QString& key, const std::optional<QString>& value);

  SecureStore& _secure;
  PreferencesStore& _preferences;
  // Each secret as last read or written; a key is missing when its value is not known (never read,
  // or a write that failed part of the way).
  std::map<QString, std::optional<QString>> _knownSecrets;
  // Numbers the writes, so an answer that a later write overtook is not kept.
  quint64 _secretWrites = 0;
};

}  // namespace qor::client
