#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "core/api/device_profile.h"
#include "core/api/me_results.h"
#include "core/api/parse_failure.h"

namespace qor::client::me_api_parser {

// Each reads one answer of the account API; members the client does not keep are still
// type-checked, so a wrong type fails the whole answer.
ParseResult<MeAccessKey> accessKey(const nlohmann::json& body);
ParseResult<std::vector<MeKey>> keys(const nlohmann::json& body);
ParseResult<ProfileReady> profileReady(const nlohmann::json& body);
ParseResult<EnrollResponse> enroll(const nlohmann::json& body);
ParseResult<SwitchKeyResult> switchKey(const nlohmann::json& body);
ParseResult<SwitchTransportResult> switchTransport(const nlohmann::json& body);
ParseResult<std::vector<UserSession>> sessions(const nlohmann::json& body);
// The device's tunnel profile, kept exactly as sent (member order too).
ParseResult<DeviceProfile> profile(const nlohmann::ordered_json& body);

}  // namespace qor::client::me_api_parser
