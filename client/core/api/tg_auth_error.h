#pragma once

#include <QString>

#include "core/api/http_failure.h"

namespace qor::client {

// The failure family of the Telegram sign-in client.
enum class TgAuthError {
  network,
  server,
  sessionNotFound,
  sessionExpired,
  sessionAlreadyConsumed,
  sessionPending,
  noActiveKey,
};

QString tgAuthErrorName(TgAuthError error);
TgAuthError tgAuthErrorFromHttpFailure(const HttpFailure& failure);

}  // namespace qor::client
