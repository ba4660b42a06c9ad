#pragma once

#include <filesystem>
#include <string>

namespace qor::agent::update {

// Build settings of the update installer.
struct UpdateSettings {
  // Packages are downloaded only from this host (matched byte for byte; any port).
  std::string allowed_host;
  // The 32-byte Ed25519 key releases are signed with, as 64 hexadecimal digits.
  std::string release_public_key_hex;
  // A development-only trust anchor for the download; empty means the system's CA store.
  std::filesystem::path trusted_ca_file;
};

// The settings this agent was built with.
UpdateSettings built_in_update_settings();

}  // namespace qor::agent::update
