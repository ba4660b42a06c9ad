/*
 * Finds the running program's path by reading the /proc/self/exe link; here an executable's file
 * name is its stem, without a suffix.
 */
#include "qor/platform/current_executable.h"

#include <system_error>

namespace qor::platform {

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(Error::from_error_code(ec));
  return self;
}

std::string executable_file_name(std::string_view stem) { return std::string(stem); }

}  // namespace qor::platform
