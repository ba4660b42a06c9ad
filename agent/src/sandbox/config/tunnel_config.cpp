/*
 * Writes, hashes and reads back the tunnel configuration. write_config_steps creates the private
 * runtime folder and prepares the tunnel folder. It then writes the profile to a temporary file,
 * syncs and closes it, and shares it with the tunnel account when there is one. Finally it renames
 * the file over config.json and syncs the folder. Each failing step returns at once with context
 * added, before the rename leaves config.json untouched. profile_hash and the writer share one
 * dump routine, so both see the same text apart from indentation.
 */
#include "sandbox/config/tunnel_config.h"

#include <array>
#include <fstream>
#include <sstream>

#include "qor/platform/file.h"
#include "qor/sha256.h"
#include "qor/text.h"
#include "sandbox/config/agent_paths.h"

namespace qor::agent::config {
namespace {

// Owner read and write only, given at creation of the temporary file.
constexpr unsigned kConfigFileMode = 0600;

std::string dump(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status prepare_tunnel_folder(const std::optional<platform::TunnelAccount>& account) {
  const auto tunnel_folder = AgentPaths::tunnel_folder();
  // The folders on the way to the tunnel folder, which the tunnel account must be able to enter.
  const std::array passages{AgentPaths::data_folder(), AgentPaths::runtime_folder()};
  Status prepared = account ? platform::open_folders_to_tunnel(passages, tunnel_folder, *account)
                            : platform::create_private_directories(tunnel_folder);
  return with_context(std::move(prepared), "prepare the tunnel folder " + tunnel_folder.string());
}

Status write_config_steps(const nlohmann::json& profile, const std::optional<platform::TunnelAccount>& account) {
  const auto folder = AgentPaths::runtime_folder();
  // Comes first because the tunnel folder and the temporary file both lie inside the runtime
  // folder.
  if (auto created = platform::create_private_directories(folder); !created) {
    return fail(std::move(created.error()).context("create_dir_all " + folder.string()));
  }
  if (auto prepared = prepare_tunnel_folder(account); !prepared) return prepared;
  const auto temporary = AgentPaths::temporary_config_file();
  // Truncating overwrites a temporary file left behind by an interrupted earlier write.
  auto file = platform::WritableFile::create_truncate(temporary, kConfigFileMode);
  if (!file) return fail(std::move(file.error()).context("open tmp file " + temporary.string()));
  if (auto written = file->write_all(dump(profile, 2)); !written) return written;
  // On the disk before it takes the old file's place: a crash must leave one whole configuration.
  if (auto synced = file->sync(); !synced) return synced;
  if (auto closed = file->close(); !closed) return closed;
  // Shared before the rename, so config.json never appears without the account's access.
  if (account) {
    if (auto shared = platform::share_file_with_tunnel(temporary, *account); !shared) return shared;
  }
  const auto target = AgentPaths::config_file();
  if (auto renamed = platform::rename_replace(temporary, target); !renamed) {
    return fail(std::move(renamed.error()).context("rename " + temporary.string() + " -> " + target.string()));
  }
  // Syncing the folder keeps the rename itself on disk across a crash.
  return platform::sync_folder(folder);
}

}  // namespace

Status write_config(const nlohmann::json& profile, const std::optional<platform::TunnelAccount>& account) {
  return with_context(write_config_steps(profile, account), "write_config");
}

std::string profile_hash(const nlohmann::json& profile) { return sha256_hex(dump(profile, -1)); }

std::optional<std::string> read_tun_interface_name() {
  std::ifstream in(AgentPaths::config_file(), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  if (!is_valid_utf8(text)) return std::nullopt;
  // Without exceptions, malformed JSON yields a discarded value, which the object check below
  // rejects.
  const nlohmann::json config = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!config.is_object()) return std::nullopt;
  const auto inbounds = config.find("inbounds");
  if (inbounds == config.end() || !inbounds->is_array()) return std::nullopt;
  for (const nlohmann::json& inbound : *inbounds) {
    if (!inbound.is_object()) continue;
    const auto type = inbound.find("type");
    const auto name = inbound.find("interface_name");
    // A non-string "type" compares unequal to "tun", so such inbounds are skipped.
    if (type != inbound.end() && *type == "tun" && name != inbound.end() && name->is_string()) {
      return name->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace qor::agent::config
