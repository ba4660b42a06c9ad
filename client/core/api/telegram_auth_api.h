#pragma once

#include <QCoroTask>
#include <variant>

#include "core/api/http_client.h"
#include "core/api/json_exchange.h"
#include "core/api/parse_failure.h"
#include "core/api/tg_auth_error.h"
#include "core/api/tg_auth_results.h"
#include "core/client_settings.h"
#include "core/diagnostics/network_log_interceptor.h"
#include "core/platform/device_fingerprint.h"

namespace qor::client {

using TgAuthFailure = JsonExchange<TgAuthError>::Failure;
template <typename T>
using TgAuthResult = std::expected<T, TgAuthFailure>;

// Sign-in through the Telegram bot: opens a login session and polls for its tokens.
// A client of its own, with no token and no refresh.
class TelegramAuthApi {
 public:
  TelegramAuthApi(const ClientSettings& settings, NetworkLog& log, DeviceFingerprint& fingerprint);

  QCoro::Task<TgAuthResult<TgLoginSession>> startSession();
  QCoro::Task<TgAuthResult<TgPollResult>> poll(QString token);

  static ParseResult<TgLoginSession> parseLoginSession(const nlohmann::json& body);
  static ParseResult<TgPollResult> parsePollResult(const nlohmann::json& body);

 private:
  HttpClient _http;
  NetworkLogInterceptor _logInterceptor;
  JsonExchange<TgAuthError> _exchange;
  DeviceFingerprint& _fingerprint;
};

}  // namespace qor::client
