#pragma once

#include <filesystem>

#include "qor/error.h"

namespace qor::platform {

// Who besides the system and the administrators may look into a system folder.
enum class FolderReaders { system_only, users_too };

// Creates `folder` when missing and makes it, and everything already in it, the system's own,
// whatever it was before: only SYSTEM and the administrators may change anything there, and with
// `users_too` other users may read; its owner becomes this process's account, links inside are
// removed. A link or a file where the folder belongs is refused. For a machine-wide folder whose
// parent every user may write in, such as the agent's data folder under the program data folder.
// On Linux the folder is made mode 0700 when missing (its parent is root's there).
Status secure_system_folder(const std::filesystem::path& folder, FolderReaders readers);

}  // namespace qor::platform
