#pragma once

#include <QCoroTask>

#include "core/api/http_result.h"

namespace qor::client {

// A hook on every exchange of an HTTP client. Arguments are taken by value so nothing dangles
// across a suspension.
class HttpInterceptor {
 public:
  virtual ~HttpInterceptor() = default;

  // May change the request; never stops it.
  virtual QCoro::Task<HttpRequest> onRequest(HttpRequest request) { co_return request; }
  virtual QCoro::Task<HttpResponse> onResponse(HttpResponse response, HttpRequest /*request*/) {
    co_return response;
  }
  // Gives the failure on (possibly changed), or a response that replaces it for the caller;
  // a replacement ends the failure hooks.
  virtual QCoro::Task<HttpResult> onError(HttpFailure failure) { co_return std::unexpected(std::move(failure)); }
};

}  // namespace qor::client
