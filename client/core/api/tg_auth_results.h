#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace qor::client {

// A login session opened with the backend, waiting for the user's confirmation in Telegram.
struct TgLoginSession {
  QString token{};
  QString shortCode{};
  QString qrPayload{};
  QDateTime expiresAt{};

  // 123456 shows as 123-456; codes shorter than six characters stay as they are.
  QString formattedShortCode() const;
};

// The tokens of a confirmed login.
struct TgPollResult {
  QString accessToken{};
  QString refreshToken{};
  QString deviceId{};
  // None for an account without a key.
  std::optional<QString> currentAccessKeyId{};
  QString telegramUserId{};
  std::optional<QString> telegramUsername{};
};

}  // namespace qor::client
