#include "core/api/me_api.h"

#include "core/api/me_api_parser.h"

namespace qor::client {

namespace {

HttpRequest get(QString path) { return HttpRequest{.method = "GET", .path = std::move(path)}; }

HttpRequest post(QString path, std::optional<nlohmann::json> body = std::nullopt) {
  HttpRequest request{.method = "POST", .path = std::move(path)};
  if (body) request.body = QByteArray::fromStdString(body->dump());
  return request;
}

MeApiError serverError() { return MeApiError{MeApiErrorKind::server, {}}; }

}  // namespace

QCoro::Task<MeResult<HttpResponse>> MeApi::_send(HttpRequest request, bool bodyRequired) {
  auto result = co_await _http.send(std::move(request));
  if (!result) co_return std::unexpected(MeFailure(MeApiError::fromHttpFailure(result.error())));
  if (bodyRequired && (result->body.trimmed().isEmpty() || result->body.trimmed() == "null")) {
    co_return std::unexpected(MeFailure(serverError()));
  }
  co_return std::move(*result);
}

template <typename T>
QCoro::Task<MeResult<T>> MeApi::_call(HttpRequest request, ParseResult<T> (*parse)(const nlohmann::json&)) {
  auto response = co_await _send(std::move(request));
  if (!response) co_return std::unexpected(response.error());
  const auto body = response->json();
  if (!body) co_return std::unexpected(MeFailure(ParseFailure{QStringLiteral("answer is not JSON")}));
  auto parsed = parse(*body);
  if (!parsed) co_return std::unexpected(MeFailure(parsed.error()));
  co_return std::move(*parsed);
}

QCoro::Task<MeResult<MeAccessKey>> MeApi::getAccessKey() {
  return _call(get(QStringLiteral("/me/access-key")), &me_api_parser::accessKey);
}

QCoro::Task<MeResult<std::vector<MeKey>>> MeApi::getKeys() {
  return _call(get(QStringLiteral("/me/keys")), &me_api_parser::keys);
}

QCoro::Task<MeResult<DeviceProfile>> MeApi::getProfile() {
  // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
  HttpRequest request = get(QStringLiteral("/me/profile"));
  auto response = co_await _send(std::move(request));
  if (!response) co_return std::unexpected(response.error());
  auto profile = nlohmann::ordered_json::parse(response->body.begin(), response->body.end(), nullptr, false);
  if (profile.is_discarded() || !profile.is_object()) {
    co_return std::unexpected(MeFailure(ParseFailure{QStringLiteral("profile is not a JSON object")}));
  }
  co_return DeviceProfile(std::move(profile));
}

QCoro::Task<MeResult<ProfileReady>> MeApi::getProfileReady(std::optional<QString> sinceVersion,
                                                           std::optional<int> waitSeconds,
                                                           std::shared_ptr<HttpCancellation> cancellation) {
  HttpRequest request = get(QStringLiteral("/me/profile/ready"));
  request.cancellation = std::move(cancellation);
  if (sinceVersion) request.query.append({QStringLiteral("since"), *sinceVersion});
  if (waitSeconds && *waitSeconds > 0) {
    request.query.append({QStringLiteral("wait"), QString::number(*waitSeconds)});
    request.receiveLimit = std::chrono::seconds(*waitSeconds + 15);
  }
  return _call(std::move(request), &me_api_parser::profileReady);
}

QCoro::Task<MeResult<EnrollResponse>> MeApi::enroll() {
  return _call(post(QStringLiteral("/me/devices/me/enroll")), &me_api_parser::enroll);
}

QCoro::Task<MeResult<SwitchKeyResult>> MeApi::switchKey(QString accessKeyId) {
  return _call(post(QStringLiteral("/me/session/switch-key"), nlohmann::json{{"access_key_id", accessKeyId.toStdString()}}),
               &me_api_parser::switchKey);
}

QCoro::Task<MeResult<SwitchTransportResult>> MeApi::switchTransport(TransportPreference transport) {
  return _call(post(QStringLiteral("/me/session/switch-transport"),
                    nlohmann::json{{"transport", transportPreferenceWord(transport).toStdString()}}),
               &me_api_parser::switchTransport);
}

QCoro::Task<MeResult<std::vector<UserSession>>> MeApi::getSessions() {
  return _call(get(QStringLiteral("/me/sessions")), &me_api_parser::sessions);
}

QCoro::Task<MeResult<void>> MeApi::logout() {
  HttpRequest request = post(QStringLiteral("/me/logout"));
  auto response = co_await _send(std::move(request), /*bodyRequired=*/false);
  if (!response) co_return std::unexpected(response.error());
  co_return MeResult<void>();
}

}  // namespace qor::client
