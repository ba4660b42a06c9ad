/*
 * Picks the agent's folders on Linux: the data and program folders come from the environment
 * variables PROGRAMDATA and ProgramFiles when they are set to non-empty UTF-8, else from fixed
 * Linux defaults.
 */
#include "qor/platform/known_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "qor/platform/current_executable.h"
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
  const auto self = current_executable();
  // When the running program's path cannot be found, the working directory stands in.
  return self ? self->parent_path() : std::filesystem::current_path();
}

std::filesystem::path agent_data_folder() { return program_data_folder() / "QOR"; }

}  // namespace qor::platform
