#pragma once

#include <filesystem>
#include <optional>

namespace qor::platform {

// The current user's local application data: LOCALAPPDATA when set, else the system's default
// for this user; nothing when neither can be told.
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace qor::platform
