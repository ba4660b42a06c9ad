/*
 * Calls the backend's Telegram login endpoints through its own HttpClient, whose requests pass the
 * logging interceptor. A JsonExchange maps their failures with tgAuthErrorFromHttpFailure.
 * startSession opens a login, and poll sends that session's token together with the device
 * fingerprint. Each answer is read by a static parser into the result structs.
 */
#include "core/api/telegram_auth_api.h"

#include "core/api/json_reader.h"

namespace qor::client {

QString TgLoginSession::formattedShortCode() const {
  // Codes under six characters come back unchanged. Longer ones are split after the third
  // character, so "1234567" gives "123-4567".
  if (shortCode.size() < 6) return shortCode;
  return shortCode.left(3) + u'-' + shortCode.mid(3);
}

TelegramAuthApi::TelegramAuthApi(const ClientSettings& settings, NetworkLog& log, DeviceFingerprint& fingerprint)
    : _http(HttpClient::Options{settings.backendOrigin, HttpLimits{}, settings.backendCaFile}),
      _logInterceptor(log, QStringLiteral("tg-auth"), settings.backendOrigin),
      _exchange(_http, &tgAuthErrorFromHttpFailure, TgAuthError::server),
      _fingerprint(fingerprint) {
  // The interceptor is a member, so it lives as long as _http, which is given its address.
  _http.addInterceptor(&_logInterceptor);
}

QCoro::Task<TgAuthResult<TgLoginSession>> TelegramAuthApi::startSession() {
  return _exchange.call(HttpRequest{.method = "POST", .path = QStringLiteral("/telegram/auth/start")},
                        &parseLoginSession);
}

QCoro::Task<TgAuthResult<TgPollResult>> TelegramAuthApi::poll(QString token) {
  // The fingerprint is computed again on every poll.
  const nlohmann::json body = {{"token", token.toStdString()},
                               {"device_fingerprint", _fingerprint.compute().toStdString()}};
  return _exchange.call(HttpRequest{.method = "POST", .path = QStringLiteral("/telegram/auth/poll"),
                                    .body = QByteArray::fromStdString(body.dump())},
                        &parsePollResult);
}

ParseResult<TgLoginSession> TelegramAuthApi::parseLoginSession(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("login start answer"));
  // The long token is preferred; older servers send only "token".
  auto token = reader.optionalString("long_token");
  // When long_token is absent, the required token member must be present, or the answer fails.
  if (!token) token = reader.string("token");
  TgLoginSession session{.token = *token,
                         .shortCode = reader.optionalString("short_code").value_or(QString()),
                         .qrPayload = reader.optionalString("qr_payload").value_or(QString())};
  session.expiresAt = reader.timestamp("expires_at");
  return reader.finish(std::move(session));
}

ParseResult<TgPollResult> TelegramAuthApi::parsePollResult(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("login poll answer"));
  TgPollResult result{.accessToken = reader.string("access_token"), .refreshToken = reader.string("refresh_token")};
  reader.timestamp("access_expires_at");
  reader.timestamp("refresh_expires_at");
  result.deviceId = reader.string("device_id");
  result.currentAccessKeyId = reader.optionalString("current_access_key_id");
  // Without the "telegram" object its required user id is missing too, so the answer fails either way.
  JsonReader telegram = reader.object("telegram");
  result.telegramUserId = telegram.string("telegram_user_id");
  result.telegramUsername = telegram.optionalString("username");
  // promoted_key_count is only type-checked.
  reader.optionalInteger("promoted_key_count");
  return reader.finish(std::move(result));
}

}  // namespace qor::client
