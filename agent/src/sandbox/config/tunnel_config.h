#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "qor/error.h"
#include "qor/platform/tunnel_account.h"

namespace qor::agent::config {

// Writes the profile as the tunnel's configuration file: indented JSON, members sorted by name,
// replaced atomically (temporary file, then rename) so readers see the old or the new file whole.
// The file holds the profile's keys, so it is readable by the service alone (0600 in a 0700 folder),
// and by the group of the tunnel program's own `account` when it has one, which may then also enter
// the folders on the way. The tunnel folder is made ready as well: the account's alone, or the
// service's when there is none.
Status write_config(const nlohmann::json& profile, const std::optional<platform::TunnelAccount>& account = std::nullopt);

// SHA-256 of the profile's compact form (sorted members, no white space), as 64 lowercase hex digits.
std::string profile_hash(const nlohmann::json& profile);

// The "interface_name" of the first "tun" inbound of the written configuration; nothing when the
// file is missing, unreadable or not such a configuration.
std::optional<std::string> read_tun_interface_name();

}  // namespace qor::agent::config
