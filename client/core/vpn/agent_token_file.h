#pragma once

#include <QString>
#include <expected>
#include <filesystem>
#include <optional>

namespace qor::client {

// The session token the agent wrote for this user. Read afresh every time; never kept.
class AgentTokenFile {
 public:
  explicit AgentTokenFile(std::optional<std::filesystem::path> path) : _path(std::move(path)) {}

  // The trimmed token; nothing when there is no file or it is empty; a failure when it cannot be read.
  std::expected<std::optional<QString>, QString> read() const;

 private:
  std::optional<std::filesystem::path> _path;
};

}  // namespace qor::client
