#pragma once

#include <QString>
#include <optional>

namespace qor::client {

// The signed-in session as kept across restarts; an immutable value.
struct PersistedSession {
  QString token{};
  // "" for a Telegram account that has no key yet.
  QString accessKeyId{};
  QString deviceId{};
  // The full access code, or a fixed word for Telegram sign-ins.
  QString accessCode{};
  std::optional<QString> refreshToken{};
  std::optional<QString> telegramUserId{};
  std::optional<QString> telegramUsername{};
  std::optional<QString> deviceFingerprint{};

  bool hasTelegram() const { return telegramUserId && !telegramUserId->isEmpty(); }
  PersistedSession copyWithTokens(QString newToken, QString newAccessKeyId) const;

  bool operator==(const PersistedSession&) const = default;
};

}  // namespace qor::client
