#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "qor/error.h"

namespace qor::agent::config {

// What a profile may make the tunnel program do. The program runs with network rights a user does
// not have, from a profile that a signed-in user or the backend chose, so its configuration is
// checked as input to a privileged process: no option may make it read or write a file outside
// `tunnel_folder`, listen anywhere but on loopback, or open a control API. A file option that is
// harmless once confined (the cache file) is pointed into `tunnel_folder` instead of refused.
//
// Gives the profile to write, or the refusal ("profile refused: " and the option, by its place in
// the profile, with the reason). A profile that is not an object passes unchanged: the tunnel
// program rejects it by itself.
Result<nlohmann::json> confine_profile(nlohmann::json profile, const std::filesystem::path& tunnel_folder);

}  // namespace qor::agent::config
