#pragma once

#include <QCoroTask>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/api/device_profile.h"
#include "core/api/http_client.h"
#include "core/api/json_exchange.h"
#include "core/api/me_api_error.h"
#include "core/api/me_results.h"
#include "core/storage/vpn_setting_values.h"

namespace qor::client {

// Typed client for the signed-in user's own resources under /me. Owns no state; every call goes
// through the authorised HTTP client, whose token refresh runs before failures are mapped here.
class MeApi {
 public:
  explicit MeApi(HttpClient& http);

  QCoro::Task<MeResult<MeAccessKey>> getAccessKey();
  QCoro::Task<MeResult<std::vector<MeKey>>> getKeys();
  // The device's tunnel profile exactly as sent (member order kept).
  QCoro::Task<MeResult<DeviceProfile>> getProfile();
  // A long poll when waitSeconds is at least 1: the receive limit becomes waitSeconds + 15 s.
  // A cancellation lets the caller give up on a long poll (it then fails as a server error).
  QCoro::Task<MeResult<ProfileReady>> getProfileReady(std::optional<QString> sinceVersion = std::nullopt,
                                                      std::optional<int> waitSeconds = std::nullopt,
                                                      std::shared_ptr<HttpCancellation> cancellation = nullptr);
  QCoro::Task<MeResult<EnrollResponse>> enroll();
  QCoro::Task<MeResult<SwitchKeyResult>> switchKey(QString accessKeyId);
  QCoro::Task<MeResult<SwitchTransportResult>> switchTransport(TransportPreference transport);
  QCoro::Task<MeResult<std::vector<UserSession>>> getSessions();
  QCoro::Task<MeResult<void>> logout();

 private:
  JsonExchange<MeApiError> _exchange;
};

}  // namespace qor::client
