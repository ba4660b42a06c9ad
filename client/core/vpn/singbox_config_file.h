#pragma once

#include <QString>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace qor::client {

// The legacy launcher's "config.json". It carries the device's credentials, so it lives in a
// folder only this user can enter and is itself readable by this user alone.
class SingboxConfigFile {
 public:
  explicit SingboxConfigFile(std::filesystem::path folder) : _folder(std::move(folder)) {}

  // Writes the prepared profile (two-space indents) in place of any earlier file, flushed to disk;
  // its path, or why the folder or the file was refused.
  std::expected<std::filesystem::path, QString> write(const nlohmann::ordered_json& prepared) const;

  const std::filesystem::path& folder() const { return _folder; }

 private:
  std::filesystem::path _folder;
};

}  // namespace qor::client
