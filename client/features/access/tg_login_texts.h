#pragma once

#include <QString>

#include "core/api/me_results.h"

namespace qor::client {

// What the Telegram login sheet says about a failed login.
struct TgLoginFailureText {
  QString title;
  QString body;
};

// By the failure's code word; unknown words get a general text.
TgLoginFailureText tgLoginFailureText(const QString& code);

// "Ждём подтверждения · 12s".
QString tgAwaitingText(int elapsedSeconds);
// The readiness line while the device is being activated.
QString tgActivatingText(int elapsedSeconds, const std::optional<ProfileReady>& lastReady);
// From this many seconds of waiting on, the sheet reminds the user what the bot should have said.
inline constexpr int kTgLateNoteSeconds = 60;

}  // namespace qor::client
