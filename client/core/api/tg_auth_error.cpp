/*
 * Names each TgAuthError for the log and derives one from a failed exchange. Connectivity failures
 * become network. Only a 400 whose body carries a string "error" word can map to a
 * session-specific kind, and every other case is server.
 */
#include "core/api/tg_auth_error.h"

namespace qor::client {

QString tgAuthErrorName(TgAuthError error) {
  switch (error) {
    case TgAuthError::network: return QStringLiteral("TgNetworkError");
    case TgAuthError::server: return QStringLiteral("TgServerError");
    case TgAuthError::sessionNotFound: return QStringLiteral("TgSessionNotFoundError");
    case TgAuthError::sessionExpired: return QStringLiteral("TgSessionExpiredError");
    case TgAuthError::sessionAlreadyConsumed: return QStringLiteral("TgSessionAlreadyConsumedError");
    case TgAuthError::sessionPending: return QStringLiteral("TgSessionPendingError");
    case TgAuthError::noActiveKey: return QStringLiteral("TgNoActiveKeyError");
  }
  return {};
}

TgAuthError tgAuthErrorFromHttpFailure(const HttpFailure& failure) {
  if (failure.isConnectivityFailure()) return TgAuthError::network;
  // A failure with no status compares unequal to 400 and ends as server.
  if (failure.status() != 400) return TgAuthError::server;
  const auto body = failure.bodyObject();
  if (!body || !body->contains("error") || !(*body)["error"].is_string()) return TgAuthError::server;
  const std::string error = (*body)["error"].get<std::string>();
  if (error == "session_not_found") return TgAuthError::sessionNotFound;
  if (error == "session_expired") return TgAuthError::sessionExpired;
  if (error == "session_already_consumed") return TgAuthError::sessionAlreadyConsumed;
  // The server word differs from the kind's name here.
  if (error == "session_not_claimed") return TgAuthError::sessionPending;
  if (error == "no_active_key") return TgAuthError::noActiveKey;
  return TgAuthError::server;
}

}  // namespace qor::client
