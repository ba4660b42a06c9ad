#pragma once

#include <filesystem>
#include <string_view>

#include "qor/error.h"

namespace qor::platform {

// Where this user keeps short-lived private files named `name`: inside the user's runtime folder
// when the session has one, else a folder of this user's own in the shared temporary folder.
std::filesystem::path user_private_folder(std::string_view name);

// Makes `path` a folder only this user can enter: creates it (mode 0700) or accepts an existing
// one only when it is a real folder, not a symbolic link, and belongs to this user, and then
// takes every right of others away. A refusal says why.
Status ensure_private_folder(const std::filesystem::path& path);

}  // namespace qor::platform
