// Which session directory the agent and the updater use on Linux.
#include <cstdlib>
#include <utility>

#include "qor/platform/linux/logind_session_directory.h"
#include "qor/platform/linux/session_table_file.h"
#include "qor/platform/system.h"

namespace qor::platform {

std::unique_ptr<SessionDirectory> make_system_session_directory(SystemWarning warn) {
  // A session table stands in for logind where there is none to ask: tests and headless hosts.
  if (const char* table = std::getenv("QOR_SESSION_TABLE"); table != nullptr && *table != '\0') {
    return std::make_unique<linux_impl::SessionTableFile>(linux_impl::SessionTableFile::default_path(),
                                                          std::move(warn));
  }
  return std::make_unique<linux_impl::LogindSessionDirectory>();
}

}  // namespace qor::platform
