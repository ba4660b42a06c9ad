/*
 * Logs HTTP traffic through the three interceptor hooks: each builds one line with a static
 * formatter and passes its request, response or failure on unchanged. The address comes from the
 * stored origin and the request. Request and response lines go in at info level, failures at error
 * level.
 */
#include "core/diagnostics/network_log_interceptor.h"

#include "core/api/request_url.h"

namespace qor::client {

QString NetworkLogInterceptor::requestLine(const HttpRequest& request, const QString& address) {
  // Only whether the header is present is logged, never its value.
  const bool authorised = request.hasHeader("Authorization");
  return QStringLiteral("→ %1 %2 auth=%3")
      .arg(QString::fromLatin1(request.method), address, authorised ? QStringLiteral("yes") : QStringLiteral("no"));
}

QString NetworkLogInterceptor::responseLine(const HttpResponse& response, const HttpRequest& request,
                                            const QString& address) {
  // The size counts the characters of printedBody(), not raw bytes; an empty body gives 0 without
  // printing it.
  const qsizetype size = response.body.isEmpty() ? 0 : response.printedBody().size();
  return QStringLiteral("← %1 %2 %3 (%4 bytes)")
      .arg(QString::number(response.status), QString::fromLatin1(request.method), address, QString::number(size));
}

QString NetworkLogInterceptor::failureLine(const HttpFailure& failure, const QString& address) {
  QString line = QStringLiteral("✗ %1 %2 type=%3")
                     .arg(QString::fromLatin1(failure.request.method), address, httpFailureKindName(failure.kind));
  // A status appears only when the failure came with a response.
  if (failure.response) line += QStringLiteral(" status=") + QString::number(failure.response->status);
  if (!failure.error.isEmpty()) line += QStringLiteral(" err=") + failure.error;
  if (failure.response && !failure.response->body.isEmpty()) {
    QString body = failure.response->printedBody();
    // A printed body of, say, 450 characters keeps its first 300 and gets an ellipsis.
    if (body.size() > kBodyCut) body = body.left(kBodyCut) + QStringLiteral("…");
    line += QStringLiteral(" body=") + body;
  }
  return line;
}

QCoro::Task<HttpRequest> NetworkLogInterceptor::onRequest(HttpRequest request) {
  _log.info(_tag, requestLine(request, requestUrl(_origin, request).toString()));
  co_return request;
}

QCoro::Task<HttpResponse> NetworkLogInterceptor::onResponse(HttpResponse response, HttpRequest request) {
  _log.info(_tag, responseLine(response, request, requestUrl(_origin, request).toString()));
  co_return response;
}

QCoro::Task<HttpResult> NetworkLogInterceptor::onError(HttpFailure failure) {
  _log.error(_tag, failureLine(failure, requestUrl(_origin, failure.request).toString()));
  // The failure is passed on as an error, so logging it never turns it into a result.
  co_return std::unexpected(std::move(failure));
}

}  // namespace qor::client
