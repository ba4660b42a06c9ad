#include "qor/platform/known_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "qor/text.h"

namespace qor::platform {
namespace {

std::filesystem::path folder_from_environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !is_valid_utf8(value)) return fallback;
  return value;
}

}  // namespace

std::filesystem::path program_data_folder() { return folder_from_environment("PROGRAMDATA", "/var/lib"); }

std::filesystem::path program_files_folder() { return folder_from_environment("ProgramFiles", "/opt"); }

std::filesystem::path executable_folder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path agent_data_folder() { return program_data_folder() / "QOR"; }

}  // namespace qor::platform
