/*
 * Names the storage keys for the session's values. SessionStore looks up a secret under the same
 * key in the secure store and in the preferences, so a value an earlier installation left in the
 * preferences is still found.
 */
#pragma once

#include <QString>

namespace qor::client::session_keys {

// Storage keys of the session's values; the same names in both stores.
inline const QString token = QStringLiteral("qor.session.token");
inline const QString accessKeyId = QStringLiteral("qor.session.access_key_id");
inline const QString deviceId = QStringLiteral("qor.session.device_id");
inline const QString accessCode = QStringLiteral("qor.session.access_code");
inline const QString refreshToken = QStringLiteral("qor.session.refresh_token");
inline const QString telegramUserId = QStringLiteral("qor.session.tg_user_id");
inline const QString telegramUsername = QStringLiteral("qor.session.tg_username");
inline const QString deviceFingerprint = QStringLiteral("qor.session.device_fingerprint");

}  // namespace qor::client::session_keys
