#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "wfp/controller/kill_switch_controller.h"

namespace qor::agent::wfp {

// The targets a "kill_switch_engage" request names: "singbox_path" and "tun_iface_alias", each
// only when it is a string. Params that are not an object name nothing.
KillSwitchTargets requested_targets(const std::optional<nlohmann::json>& params);

// {"engaged": true, "singbox_path": ..., "tun_iface_alias": ...}, null for a missing target.
nlohmann::json engaged_result(const KillSwitchTargets& targets);

// {"engaged": engaged}.
nlohmann::json engagement_result(bool engaged);

}  // namespace qor::agent::wfp
