#include "qor/platform/system_folder.h"

#include "qor/platform/file.h"

namespace qor::platform {

// Here such folders are root's alone: /var/lib is root's, the service unit keeps the data folder at
// mode 0700 with umask 0077, and what is missing is made 0700. Readers are not widened: below a
// folder of mode 0700 only root could use them.
Status secure_system_folder(const std::filesystem::path& folder, FolderReaders /*readers*/) {
  return create_private_directories(folder);
}

}  // namespace qor::platform
