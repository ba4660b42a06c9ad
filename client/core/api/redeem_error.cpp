/*
 * Maps a failed code-redeem exchange to a RedeemError and names each kind for the log.
 * Connectivity failures become timeout, and known statuses pick the kind directly. 410 reads a
 * reason word and 429 reads the retry-after header. Any other status falls through to the body's
 * "error" word before defaulting to server.
 */
#include "core/api/redeem_error.h"

namespace qor::client {

namespace {

// Trims the header and parses it as a whole number, so " 30 " gives 30, while "30.5" or a date
// gives nullopt.
std::optional<int> wholeSeconds(const std::optional<QString>& header) {
  if (!header) return std::nullopt;
  bool ok = false;
  const int seconds = header->trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return seconds;
}

}  // namespace

QString RedeemError::name() const {
  switch (kind) {
    case RedeemErrorKind::timeout: return QStringLiteral("RedeemTimeoutError");
    case RedeemErrorKind::format: return QStringLiteral("RedeemFormatError");
    case RedeemErrorKind::notFound: return QStringLiteral("RedeemNotFoundError");
    case RedeemErrorKind::alreadyBound: return QStringLiteral("RedeemAlreadyBoundError");
    case RedeemErrorKind::gone: return QStringLiteral("RedeemGoneError");
    case RedeemErrorKind::rateLimited: return QStringLiteral("RedeemRateLimitedError");
    case RedeemErrorKind::server: return QStringLiteral("RedeemServerError");
  }
  return {};
}

RedeemError RedeemError::fromHttpFailure(const HttpFailure& failure) {
  if (failure.isConnectivityFailure()) return {RedeemErrorKind::timeout};
  const auto body = failure.bodyObject();
  const auto text = [&](const char* key) -> std::optional<std::string> {
    if (!body || !body->contains(key) || !(*body)[key].is_string()) return std::nullopt;
    return (*body)[key].get<std::string>();
  };
  switch (failure.status().value_or(0)) {
    case 400:
    case 422: return {RedeemErrorKind::format};
    case 404: return {RedeemErrorKind::notFound};
    case 409: return {RedeemErrorKind::alreadyBound};
    // Only the exact word "revoked" gives revoked. A missing body, a non-string or any other word
    // gives expired.
    case 410:
      return {RedeemErrorKind::gone,
              text("reason") == "revoked" ? RedeemGoneReason::revoked : RedeemGoneReason::expired};
    case 429:
      // goneReason is filled positionally with its default so that retryAfterSeconds can follow.
      // It carries no meaning for rateLimited.
      return {RedeemErrorKind::rateLimited, RedeemGoneReason::expired,
              wholeSeconds(failure.response->header("retry-after"))};
    default: break;
  }
  // Unlisted statuses, including a missing one (0), reach this point. A 500 with
  // {"error":"not_found"} still becomes notFound.
  const auto error = text("error");
  if (error == "not_found") return {RedeemErrorKind::notFound};
  if (error == "already_bound") return {RedeemErrorKind::alreadyBound};
  return {RedeemErrorKind::server};
}

}  // namespace qor::client
