#include "core/api/api_client.h"

namespace qor::client {

namespace {

const QString kMeApiLogTag = QStringLiteral("me-api");

bool isTokenEndpoint(const QString& path) {
  return path.contains(u"/auth/refresh") || path.contains(u"/auth/migrate-to-session-jwt");
}

// A present member that is not a text spoils the whole answer; null counts as absent.
std::expected<std::optional<QString>, bool> optionalText(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<QString>();
  if (!it->is_string()) return std::unexpected(false);
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

ApiClient::ApiClient(Services services, const ClientSettings& settings)
    : _services(services),
      _http(HttpClient::Options{settings.backendOrigin, HttpLimits{}, settings.backendCaFile}),
      _refreshHttp(HttpClient::Options{settings.backendOrigin, HttpLimits{}, settings.backendCaFile}),
      _logInterceptor(services.log, kMeApiLogTag, settings.backendOrigin) {
  _http.addInterceptor(this);
  _http.addInterceptor(&_logInterceptor);
}

QCoro::Task<HttpRequest> ApiClient::onRequest(HttpRequest request) {
  // A token that cannot be read just goes without; the backend's 401 then drives the refresh.
  if (const auto token = co_await _services.sessionStore.readToken(); token && *token) {
    request.headers["Authorization"] = "Bearer " + (*token)->toUtf8();
  }
  request.headers["X-Device-Fingerprint"] = _services.fingerprint.compute().toUtf8();
  co_return request;
}

QCoro::Task<HttpResponse> ApiClient::onResponse(HttpResponse response, HttpRequest /*request*/) {
  _services.serverClock.recordFromHttpDateHeader(response.header("date").value_or(QString()));
  co_return response;
}

QCoro::Task<HttpResult> ApiClient::onError(HttpFailure failure) {
  if (isTokenEndpoint(failure.request.path) || failure.status() != 401) co_return std::unexpected(std::move(failure));

  std::optional<std::string> code;
  if (const auto body = failure.bodyObject(); body && body->contains("code") && (*body)["code"].is_string()) {
    code = (*body)["code"].get<std::string>();
  }
  // A revoked family ends the session wherever it shows, on a repetition after a refresh too.
  if (code == "family_revoked") {
    co_await _wipeAndNotify();
    co_return std::unexpected(std::move(failure));
  }
  // One refresh per request: a repetition that again fails goes to the caller as it is.
  if (failure.request.repeatedAfterRefresh) co_return std::unexpected(std::move(failure));
  if (code && *code != "token_expired") co_return std::unexpected(std::move(failure));

  // Another request may have refreshed the session since this one was sent: then the stored
  // token is already new and the request only needs repeating with it.
  const auto sent = failure.request.headers.find("Authorization");
  // A named value, not a temporary: GCC 12 destroys temporaries passed into a co_await call twice.
  QByteArray sentAuthorization = sent == failure.request.headers.end() ? QByteArray() : sent->second;
  if (co_await _tokenDiffersFrom(std::move(sentAuthorization))) {
    co_return co_await _retry(std::move(failure.request));
  }
  if (co_await _refreshOnce()) co_return co_await _retry(std::move(failure.request));
  co_await _wipeAndNotify();
  co_return std::unexpected(std::move(failure));
}

QCoro::Task<bool> ApiClient::_refreshOnce() {
  if (_refreshInFlight) {
    const auto flight = _refreshInFlight;
    co_return co_await flight->result();
  }
  const auto flight = std::make_shared<RefreshFlight>();
  _refreshInFlight = flight;
  const bool refreshed = co_await _refresh();
  _refreshInFlight.reset();
  flight->complete(refreshed);
  co_return refreshed;
}

QCoro::Task<bool> ApiClient::_refresh() {
  auto& store = _services.sessionStore;
  const auto refreshToken = co_await store.readRefresh();
  if (!refreshToken || !*refreshToken) co_return false;
  const QString fingerprint = store.readFingerprint().value_or(_services.fingerprint.compute());

  const nlohmann::json body = {{"refresh_token", (*refreshToken)->toStdString()},
                               {"device_fingerprint", fingerprint.toStdString()}};
  HttpRequest request{.method = "POST", .path = QStringLiteral("/auth/refresh"),
                      .body = QByteArray::fromStdString(body.dump())};
  const auto answer = co_await _refreshHttp.send(std::move(request));
  if (!answer) co_return false;
  const auto tokens = answer->json();
  if (!tokens || !tokens->is_object()) co_return false;

  const auto accessKeyId = optionalText(*tokens, "current_access_key_id");
  const auto accessToken = optionalText(*tokens, "access_token");
  const auto newRefresh = optionalText(*tokens, "refresh_token");
  const auto telegramUserId = optionalText(*tokens, "telegram_user_id");
  if (!accessKeyId || !accessToken || !newRefresh || !telegramUserId) co_return false;
  const auto stored = co_await store.updateTokens(*accessKeyId, *accessToken, *newRefresh, *telegramUserId);
  co_return stored.has_value();
}

QCoro::Task<bool> ApiClient::_tokenDiffersFrom(QByteArray sentAuthorization) {
  const auto token = co_await _services.sessionStore.readToken();
  if (!token || !*token) co_return false;
  co_return "Bearer " + (*token)->toUtf8() != sentAuthorization;
}

QCoro::Task<HttpResult> ApiClient::_retry(HttpRequest request) {
  if (const auto token = co_await _services.sessionStore.readToken(); token && *token) {
    request.headers["Authorization"] = "Bearer " + (*token)->toUtf8();
  }
  request.repeatedAfterRefresh = true;
  co_return co_await _http.send(std::move(request));
}

QCoro::Task<void> ApiClient::_wipeAndNotify() {
  // When storage cannot be cleared the app keeps showing the session the next start would
  // restore; the 401 that follows still reaches the caller, and the backend keeps refusing the token.
  if (const auto cleared = co_await _services.sessionStore.clear(); !cleared) {
    _services.log.warn(kMeApiLogTag, QStringLiteral("could not clear the stored session: ") + cleared.error().message);
    co_return;
  }
  if (_sessionEnded) _sessionEnded();
}

}  // namespace qor::client
