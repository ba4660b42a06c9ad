/*
 * Turns a failed account-API exchange into an MeApiError, and names errors and failures for the
 * log. fromHttpFailure handles connectivity failures first, then picks the kind by HTTP status. It
 * reads a reason word from the JSON body only for 403 and 410. describe dispatches on the
 * MeFailure variant.
 */
#include "core/api/me_api_error.h"

namespace qor::client {

namespace {

// Gives the member's text only when the body exists and the member is a JSON string. A number or
// null under the key gives nullopt, so the caller's fallback applies.
std::optional<QString> bodyText(const std::optional<nlohmann::json>& body, const char* key) {
  if (!body) return std::nullopt;
  const auto it = body->find(key);
  if (it == body->end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

QString MeApiError::name() const {
  switch (kind) {
    case MeApiErrorKind::network: return QStringLiteral("MeNetworkError");
    case MeApiErrorKind::badRequest: return QStringLiteral("MeBadRequestError");
    case MeApiErrorKind::unauthorized: return QStringLiteral("MeUnauthorizedError");
    case MeApiErrorKind::forbidden: return QStringLiteral("MeForbiddenError");
    case MeApiErrorKind::gone: return QStringLiteral("MeGoneError");
    case MeApiErrorKind::serviceUnavailable: return QStringLiteral("MeServiceUnavailableError");
    case MeApiErrorKind::server: return QStringLiteral("MeServerError");
  }
  return {};
}

MeApiError MeApiError::fromHttpFailure(const HttpFailure& failure) {
  if (failure.isConnectivityFailure()) return {MeApiErrorKind::network, {}};
  const auto body = failure.bodyObject();
  // A failure with no status becomes 0 and so maps to server, like any unlisted status such as 500
  // or 429.
  switch (failure.status().value_or(0)) {
    case 400: return {MeApiErrorKind::badRequest, {}};
    case 401: return {MeApiErrorKind::unauthorized, {}};
    case 403:
      // For 403, "reason" wins, then "error", then the word "forbidden". A body of
      // {"error":"banned"} gives the reason "banned".
      return {MeApiErrorKind::forbidden,
              bodyText(body, "reason").or_else([&] { return bodyText(body, "error"); }).value_or(QStringLiteral("forbidden"))};
    case 410: return {MeApiErrorKind::gone, bodyText(body, "reason").value_or(QStringLiteral("expired"))};
    case 503: return {MeApiErrorKind::serviceUnavailable, {}};
    default: return {MeApiErrorKind::server, {}};
  }
}

QString describe(const MeFailure& failure) {
  if (const auto* error = asMeApiError(failure)) return error->name();
  return QStringLiteral("parse failure: ") + std::get<ParseFailure>(failure).message;
}

}  // namespace qor::client
