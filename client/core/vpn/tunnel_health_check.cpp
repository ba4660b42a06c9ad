/*
 * Sends one GET of the health path to the backend origin through an HttpClient whose connect, send
 * and receive limits all equal the health request limit. Any failure is reduced to one line of
 * text.
 */
#include "core/vpn/tunnel_health_check.h"

namespace qor::client {

TunnelHealthCheck::TunnelHealthCheck(const ClientSettings& settings, const HealthTiming& timing)
    : _http(HttpClient::Options{settings.backendOrigin,
                                HttpLimits{.connect = timing.requestLimit,
                                           .send = timing.requestLimit,
                                           .receive = timing.requestLimit},
                                settings.backendCaFile}) {}

QCoro::Task<std::expected<void, QString>> TunnelHealthCheck::run() {
  HttpRequest request{.method = "GET", .path = QString::fromLatin1(kPath)};
  request.headers.emplace("Connection", "close");
  const auto answered = co_await _http.send(std::move(request));
  if (answered) co_return std::expected<void, QString>{};
  const HttpFailure& failure = answered.error();
  // The text is the failure kind's name, then the HTTP status when there is one, then the error in
  // brackets, for example a kind name followed by " 503 (…)".
  QString text = httpFailureKindName(failure.kind);
  if (const auto status = failure.status()) text += QStringLiteral(" %1").arg(*status);
  if (!failure.error.isEmpty()) text += QStringLiteral(" (") + failure.error + u')';
  co_return std::unexpected(std::move(text));
}

}  // namespace qor::client
