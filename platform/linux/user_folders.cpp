#include "qor/platform/user_folders.h"

#include <cstdlib>

#include "qor/text.h"

namespace qor::platform {
namespace {

std::optional<std::filesystem::path> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

// Where the agent writes each user's files (home + .local/share) unless LOCALAPPDATA says otherwise.
std::optional<std::filesystem::path> local_app_data_folder() {
  if (auto folder = variable("LOCALAPPDATA")) return folder;
  if (auto home = variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace qor::platform
