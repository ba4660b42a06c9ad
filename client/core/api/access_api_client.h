#pragma once

#include <QCoroTask>
#include <variant>

#include "core/api/http_client.h"
#include "core/api/json_exchange.h"
#include "core/api/parse_failure.h"
#include "core/api/redeem_error.h"
#include "core/api/redeem_response.h"
#include "core/client_settings.h"
#include "core/diagnostics/network_log_interceptor.h"

namespace qor::client {

using RedeemCallFailure = JsonExchange<RedeemError>::Failure;
using RedeemResult = std::expected<RedeemResponse, RedeemCallFailure>;

// Redeems access codes; a client of its own, with no token, no fingerprint header and no refresh.
class AccessApiClient {
 public:
  AccessApiClient(const ClientSettings& settings, NetworkLog& log);

  QCoro::Task<RedeemResult> redeem(QString fullCode, QString deviceFingerprint);

  static ParseResult<RedeemResponse> parseRedeemResponse(const nlohmann::json& body);

 private:
  HttpClient _http;
  NetworkLogInterceptor _logInterceptor;
  JsonExchange<RedeemError> _exchange;
};

}  // namespace qor::client
