#pragma once

#include <filesystem>
#include <optional>

namespace qor::client {

// Where the agent is reached and where it leaves files for this user.
struct AgentEndpoint {
  std::filesystem::path pipe;
  // The token the agent wrote for this session; none when the user's app-data folder is unknown.
  std::optional<std::filesystem::path> tokenFile;
  // The agent's log folder, for the log tail shown when it does not start.
  std::filesystem::path logFolder;

  // The pipe, token file and log folder of this machine and user.
  static AgentEndpoint fromEnvironment();
};

}  // namespace qor::client
