/*
 * Redeems codes through its own HttpClient, whose only interceptor logs traffic under
 * "access-api". The JsonExchange turns HTTP failures into RedeemError, with server kind as the
 * fallback, and hands successful bodies to parseRedeemResponse. The parser reads every field the
 * answer must carry but keeps only those that RedeemResponse holds.
 */
#include "core/api/access_api_client.h"

#include "core/api/json_reader.h"

namespace qor::client {

namespace {
// The platform word the backend knows this client by.
constexpr const char* kPlatform = "windows";
}  // namespace

AccessApiClient::AccessApiClient(const ClientSettings& settings, NetworkLog& log)
    : _http(HttpClient::Options{settings.backendOrigin, HttpLimits{}, settings.backendCaFile}),
      _logInterceptor(log, QStringLiteral("access-api"), settings.backendOrigin),
      _exchange(_http, &RedeemError::fromHttpFailure, RedeemError{RedeemErrorKind::server}) {
  // Logging is the only interceptor, so redeem requests carry no Authorization or fingerprint
  // header.
  _http.addInterceptor(&_logInterceptor);
}

QCoro::Task<RedeemResult> AccessApiClient::redeem(QString fullCode, QString deviceFingerprint) {
  // The fingerprint travels in the body here rather than in a header.
  const nlohmann::json body = {{"code", fullCode.toStdString()},
                               {"device_fingerprint", deviceFingerprint.toStdString()},
                               {"platform", kPlatform}};
  return _exchange.call(HttpRequest{.method = "POST", .path = QStringLiteral("/access-keys/redeem"),
                                    .body = QByteArray::fromStdString(body.dump())},
                        &parseRedeemResponse);
}

ParseResult<RedeemResponse> AccessApiClient::parseRedeemResponse(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("redeem answer"));
  RedeemResponse response{.sessionToken = reader.string("session_token"),
                          .refreshToken = reader.optionalString("refresh_token")};
  // Read only for the reader's checks; the value is dropped.
  reader.optionalTimestamp("access_expires_at");
  JsonReader key = reader.object("access_key");
  response.accessKey.id = key.string("id");
  response.accessKey.plan = key.string("plan");
  response.accessKey.validUntil = key.timestamp("valid_until");
  // Status is checked but not kept.
  key.string("status");
  response.accessKey.purchasedByTelegramId = key.optionalScalarText("purchased_by_telegram_id");
  JsonReader device = reader.object("device");
  response.device.id = device.string("id");
  // These device fields are read only for their checks; only the id is kept.
  device.string("fingerprint");
  device.string("platform");
  device.timestamp("created_at");
  // finish runs after every read and decides between the response and a failure.
  return reader.finish(std::move(response));
}

}  // namespace qor::client
