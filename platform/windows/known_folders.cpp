/*
 * Reads the machine's data and program folders from the process environment, falling back to fixed
 * default paths, and finds the running executable's folder; the agent's own data folder sits
 * inside the data folder.
 */
#include "qor/platform/known_folders.h"

#include <windows.h>

#include "qor/platform/current_executable.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

std::filesystem::path folder_from_environment(const wchar_t* name, const wchar_t* fallback) {
  const auto value = windows_impl::environment_variable(name);
  // An unset variable and an empty one both give the fallback.
  if (!value || value->empty()) return fallback;
  return *value;
}

}  // namespace

std::filesystem::path program_data_folder() { return folder_from_environment(L"PROGRAMDATA", L"C:\\ProgramData"); }

std::filesystem::path program_files_folder() {
  return folder_from_environment(L"ProgramFiles", L"C:\\Program Files");
}

std::filesystem::path executable_folder() {
  const auto self = current_executable();
  return self ? self->parent_path() : std::filesystem::current_path();
}

std::filesystem::path agent_data_folder() { return program_data_folder() / "QOR"; }

}  // namespace qor::platform
