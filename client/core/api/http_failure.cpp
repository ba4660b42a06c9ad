/*
 * Names failure kinds as text and answers questions about a failed exchange: whether it was a
 * connectivity problem, which HTTP status it got, and its body when that body is a JSON object.
 */
#include "core/api/http_failure.h"

namespace qor::client {

// The trailing empty string only covers a value outside the enum.
QString httpFailureKindName(HttpFailureKind kind) {
  switch (kind) {
    case HttpFailureKind::connectionTimeout: return QStringLiteral("connectionTimeout");
    case HttpFailureKind::sendTimeout: return QStringLiteral("sendTimeout");
    case HttpFailureKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case HttpFailureKind::badCertificate: return QStringLiteral("badCertificate");
    case HttpFailureKind::badResponse: return QStringLiteral("badResponse");
    case HttpFailureKind::cancel: return QStringLiteral("cancel");
    case HttpFailureKind::connectionError: return QStringLiteral("connectionError");
    case HttpFailureKind::unknown: return QStringLiteral("unknown");
  }
  return {};
}

// badCertificate, badResponse, cancel and unknown all return false.
bool HttpFailure::isConnectivityFailure() const {
  return kind == HttpFailureKind::connectionTimeout || kind == HttpFailureKind::sendTimeout ||
         kind == HttpFailureKind::receiveTimeout || kind == HttpFailureKind::connectionError;
}

std::optional<int> HttpFailure::status() const {
  if (!response) return std::nullopt;
  return response->status;
}

// A failure without a response gives none, and so does a body that is an array, a scalar or not
// JSON at all.
std::optional<nlohmann::json> HttpFailure::bodyObject() const {
  if (!response) return std::nullopt;
  auto body = response->json();
  if (!body || !body->is_object()) return std::nullopt;
  return body;
}

}  // namespace qor::client
