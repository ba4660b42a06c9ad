#pragma once

#include <QUrl>

#include "core/api/http_interceptor.h"
#include "core/diagnostics/network_log.h"

namespace qor::client {

// Writes one log line per request, response and failure of an HTTP client, under its tag.
// Never writes header values, request bodies or successful response bodies.
class NetworkLogInterceptor : public HttpInterceptor {
 public:
  static constexpr qsizetype kBodyCut = 300;

  NetworkLogInterceptor(NetworkLog& log, QString tag, QUrl origin)
      : _log(log), _tag(std::move(tag)), _origin(std::move(origin)) {}

  QCoro::Task<HttpRequest> onRequest(HttpRequest request) override;
  QCoro::Task<HttpResponse> onResponse(HttpResponse response, HttpRequest request) override;
  QCoro::Task<HttpResult> onError(HttpFailure failure) override;

  // The lines themselves, apart from the hooks so they can be checked directly.
  static QString requestLine(const HttpRequest& request, const QString& address);
  static QString responseLine(const HttpResponse& response, const HttpRequest& request, const QString& address);
  static QString failureLine(const HttpFailure& failure, const QString& address);

 private:
  NetworkLog& _log;
  QString _tag;
  QUrl _origin;
};

}  // namespace qor::client
