#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

#include "core/api/me_results.h"

namespace qor::client {

// Before any login.
struct TgLoginIdle {};
// The start call is in flight.
struct TgLoginPreparing {};
// Waiting for the user to confirm in Telegram.
struct TgLoginAwaiting {
  QString token{};
  QString shortCode{};
  QString formattedShortCode{};
  QString qrPayload{};
  QUrl deepLink{};
  int elapsedSeconds = 0;
  QDateTime expiresAt{};
};
// A poll request is in flight.
struct TgLoginPolling {
  QString formattedShortCode{};
  QString qrPayload{};
  int elapsedSeconds = 0;
};
// Tokens received; storing the session and enrolling.
struct TgLoginEnrolling {};
// Waiting for the profile to become ready.
struct TgLoginActivating {
  int elapsedSeconds = 0;
  std::optional<ProfileReady> lastReady{};
};
struct TgLoginEnrolled {};
struct TgLoginFailure {
  // One of the words in tg_login_failure_codes.
  QString code{};
  bool retryable = true;
};

using TgLoginPhase = std::variant<TgLoginIdle, TgLoginPreparing, TgLoginAwaiting, TgLoginPolling, TgLoginEnrolling,
                                  TgLoginActivating, TgLoginEnrolled, TgLoginFailure>;

namespace tg_login_failure_codes {
inline const QString network = QStringLiteral("network");
inline const QString server = QStringLiteral("server");
inline const QString noActiveKey = QStringLiteral("no_active_key");
inline const QString consumed = QStringLiteral("consumed");
inline const QString expired = QStringLiteral("expired");
inline const QString persistFailed = QStringLiteral("persist_failed");
inline const QString enrollFailed = QStringLiteral("enroll_failed");
inline const QString cancelled = QStringLiteral("cancelled");
}  // namespace tg_login_failure_codes

}  // namespace qor::client
