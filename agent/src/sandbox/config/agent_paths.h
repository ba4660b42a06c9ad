#pragma once

#include <filesystem>

namespace qor::agent::config {

// The agent's folders and files, derived from the agent data folder afresh at every call.
struct AgentPaths {
  static std::filesystem::path data_folder();
  static std::filesystem::path runtime_folder();
  static std::filesystem::path config_file();
  static std::filesystem::path temporary_config_file();
  // The tunnel program's own folder inside the runtime folder: the only place its files may be.
  static std::filesystem::path tunnel_folder();
  static std::filesystem::path update_folder();
  static std::filesystem::path log_folder();
};

}  // namespace qor::agent::config
