#pragma once

#include <filesystem>

#include "qor/error.h"

namespace qor::platform {

// Who besides the system and the administrators may look into a system folder.
enum class FolderReaders { system_only, users_too };

// Creates `folder` when missing and makes it, and everything already in it, the system's own,
// whatever it was before: only SYSTEM and the administrators (root on Linux) may change anything
// there, and with `users_too` other users may read. A link or a file where the folder belongs is
// refused. For a machine-wide folder whose parent every user may write in, such as the agent's
// data folder under the program data folder.
Status secure_system_folder(const std::filesystem::path& folder, FolderReaders readers);

}  // namespace qor::platform
