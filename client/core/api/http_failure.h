#pragma once

#include <QString>
#include <optional>

#include "core/api/http_request.h"
#include "core/api/http_response.h"

namespace qor::client {

enum class HttpFailureKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,  // the server answered with an error status
  cancel,
  connectionError,
  unknown,
};

QString httpFailureKindName(HttpFailureKind kind);

// A request that did not end in a 2xx answer.
struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::unknown;
  HttpRequest request{};
  std::optional<HttpResponse> response{};
  // Text of the underlying error, when there is one.
  QString error{};

  // The time limits and a broken connection: no usable link to the server.
  bool isConnectivityFailure() const;
  std::optional<int> status() const;
  // The response body when it is a JSON object.
  std::optional<nlohmann::json> bodyObject() const;
};

}  // namespace qor::client
