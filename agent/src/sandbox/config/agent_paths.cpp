/*
 * Builds every path from platform::agent_data_folder() at each call, caching nothing: runtime,
 * update and logs sit under the data folder, while config.json, its temporary sibling and the
 * tunnel folder sit under runtime.
 */
#include "sandbox/config/agent_paths.h"

#include "qor/platform/known_folders.h"

namespace qor::agent::config {

std::filesystem::path AgentPaths::data_folder() { return platform::agent_data_folder(); }
std::filesystem::path AgentPaths::runtime_folder() { return data_folder() / "runtime"; }
std::filesystem::path AgentPaths::config_file() { return runtime_folder() / "config.json"; }
// Beside config.json in the same folder, so the rename that replaces config.json stays within one
// folder.
std::filesystem::path AgentPaths::temporary_config_file() { return runtime_folder() / "config.json.tmp"; }
std::filesystem::path AgentPaths::tunnel_folder() { return runtime_folder() / "tunnel"; }
std::filesystem::path AgentPaths::update_folder() { return data_folder() / "update"; }
std::filesystem::path AgentPaths::log_folder() { return data_folder() / "logs"; }

}  // namespace qor::agent::config
