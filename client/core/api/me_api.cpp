/*
 * Builds each /me request and hands it to a JsonExchange together with the parser for its answer.
 * HTTP failures become MeApiError through fromHttpFailure, and an empty or null answer becomes a
 * server-kind error. Every method returns the exchange's task directly, and the request is moved
 * into that task.
 */
#include "core/api/me_api.h"

#include "core/api/me_api_parser.h"

namespace qor::client {

namespace {

HttpRequest get(QString path) { return HttpRequest{.method = "GET", .path = std::move(path)}; }

// Without a body the POST sends none; a given body is sent as compact JSON text.
HttpRequest post(QString path, std::optional<nlohmann::json> body = std::nullopt) {
  HttpRequest request{.method = "POST", .path = std::move(path)};
  if (body) request.body = QByteArray::fromStdString(body->dump());
  return request;
}

}  // namespace

// The server-kind error given here is what call returns for a 2xx answer whose body is empty or
// JSON null.
MeApi::MeApi(HttpClient& http)
    : _exchange(http, &MeApiError::fromHttpFailure, MeApiError{MeApiErrorKind::server, {}}) {}

QCoro::Task<MeResult<MeAccessKey>> MeApi::getAccessKey() {
  return _exchange.call(get(QStringLiteral("/me/access-key")), &me_api_parser::accessKey);
}

QCoro::Task<MeResult<std::vector<MeKey>>> MeApi::getKeys() {
  return _exchange.call(get(QStringLiteral("/me/keys")), &me_api_parser::keys);
}

QCoro::Task<MeResult<DeviceProfile>> MeApi::getProfile() {
  return _exchange.call(get(QStringLiteral("/me/profile")), &me_api_parser::profile);
}

QCoro::Task<MeResult<ProfileReady>> MeApi::getProfileReady(std::optional<QString> sinceVersion,
                                                           std::optional<int> waitSeconds,
                                                           std::shared_ptr<HttpCancellation> cancellation) {
  // The cancellation travels with the request, so HttpClient aborts the exchange when it fires.
  HttpRequest request = get(QStringLiteral("/me/profile/ready"));
  request.cancellation = std::move(cancellation);
  if (sinceVersion) request.query.append({QStringLiteral("since"), *sinceVersion});
  // A wait of zero or less is not sent, so the call uses the client's normal receive limit. For
  // example, waitSeconds 30 sends wait=30 and allows 45 s of silence, 15 s more than the requested
  // wait.
  if (waitSeconds && *waitSeconds > 0) {
    request.query.append({QStringLiteral("wait"), QString::number(*waitSeconds)});
    request.receiveLimit = std::chrono::seconds(*waitSeconds + 15);
  }
  return _exchange.call(std::move(request), &me_api_parser::profileReady);
}

QCoro::Task<MeResult<EnrollResponse>> MeApi::enroll() {
  return _exchange.call(post(QStringLiteral("/me/devices/me/enroll")), &me_api_parser::enroll);
}

QCoro::Task<MeResult<SwitchKeyResult>> MeApi::switchKey(QString accessKeyId) {
  // The body is {"access_key_id": id}, with the id converted from QString to UTF-8.
  return _exchange.call(post(QStringLiteral("/me/session/switch-key"), nlohmann::json{{"access_key_id", accessKeyId.toStdString()}}),
               &me_api_parser::switchKey);
}

QCoro::Task<MeResult<SwitchTransportResult>> MeApi::switchTransport(TransportPreference transport) {
  return _exchange.call(post(QStringLiteral("/me/session/switch-transport"),
                    nlohmann::json{{"transport", transportPreferenceWord(transport).toStdString()}}),
               &me_api_parser::switchTransport);
}

QCoro::Task<MeResult<std::vector<UserSession>>> MeApi::getSessions() {
  return _exchange.call(get(QStringLiteral("/me/sessions")), &me_api_parser::sessions);
}

// send ignores the answer's body, so any 2xx counts as success, even an empty one.
QCoro::Task<MeResult<void>> MeApi::logout() { return _exchange.send(post(QStringLiteral("/me/logout"))); }

}  // namespace qor::client
