#pragma once

#include <filesystem>
#include <system_error>

namespace qor {

// True when `path` names a regular file (after symbolic links); false also when it cannot be looked at.
inline bool is_existing_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace qor
