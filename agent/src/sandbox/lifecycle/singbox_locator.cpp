/*
 * Finds the sing-box executable. from_environment gathers the override variable, the agent's own
 * folder and the install bin folder. locate tries them in that order and returns the first
 * existing file, or a failure that lists the variable and the paths it checked.
 */
#include "sandbox/lifecycle/singbox_locator.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "qor/existing_file.h"
#include "qor/platform/child_process.h"
#include "qor/platform/known_folders.h"
#include "qor/text.h"

namespace qor::agent::sandbox {
namespace {

constexpr const char* kOverrideVariable = "QOR_SINGBOX_EXE";

std::filesystem::path program_file_name() { return platform::program_file_name("sing-box"); }

// The list form of the failure text: ["a", "b"], each path quoted with backslashes and quotes escaped.
std::string quoted_list(const std::vector<std::filesystem::path>& paths) {
  std::string text = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    for (const char c : paths[i].string()) {
      // Escapes backslashes and quotes, so a path C:\a appears as "C:\\a" in the failure text.
      if (c == '\\' || c == '"') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "]";
}

}  // namespace

SingboxSearchPlaces SingboxSearchPlaces::from_environment() {
  SingboxSearchPlaces places{.override_path = std::nullopt,
                             .agent_folder = platform::executable_folder(),
                             .install_folder = platform::program_files_folder() / "QOR" / "bin"};
  const char* override_value = std::getenv(kOverrideVariable);
  // An unset or non-UTF-8 value leaves no override, so the search starts at the agent folder.
  if (override_value != nullptr && is_valid_utf8(override_value)) places.override_path = override_value;
  return places;
}

Result<std::filesystem::path> locate(const SingboxSearchPlaces& places) {
  // An override that names a missing file is skipped without notice and is not listed among the
  // searched paths.
  if (places.override_path && is_existing_file(*places.override_path)) return *places.override_path;
  std::vector<std::filesystem::path> searched{places.agent_folder / program_file_name()};
  // Places built by hand may leave out the install folder; from_environment always sets it.
  if (places.install_folder) searched.push_back(*places.install_folder / program_file_name());
  for (const auto& candidate : searched) {
    if (is_existing_file(candidate)) return candidate;
  }
  return fail("sing-box.exe not found; searched: QOR_SINGBOX_EXE, " + quoted_list(searched));
}

Result<std::filesystem::path> locate() { return locate(SingboxSearchPlaces::from_environment()); }

}  // namespace qor::agent::sandbox
