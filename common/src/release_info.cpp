/*
 * Parses and writes the release.json description and names the build's platform at compile time.
 */
#include "qor/release_info.h"

#include <nlohmann/json.hpp>

namespace qor {

// JSON errors are returned as failures rather than thrown. Members are checked in order, so when
// both are missing the failure names "version".
Result<ReleaseInfo> ReleaseInfo::parse(std::string_view text) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!document.is_object()) return fail("not an object");
  ReleaseInfo info;
  for (const auto& [name, field] : {std::pair{"version", &info.version}, std::pair{"platform", &info.platform}}) {
    const auto member = document.find(name);
    if (member == document.end() || !member->is_string() || member->get_ref<const std::string&>().empty()) {
      return fail(std::string("\"") + name + "\" must be a non-empty string");
    }
    *field = member->get<std::string>();
  }
  return info;
}

std::string ReleaseInfo::text() const {
  // Writes sorted keys with two-space indentation and a final newline; parse() accepts this output
  // back.
  return nlohmann::json{{"platform", platform}, {"version", version}}.dump(2) + "\n";
}

// Chosen from compiler macros. Any other system or architecture stops the build at #error instead
// of getting a wrong name.
std::string_view this_release_platform() {
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
  return "windows-x86_64";
#elif defined(_WIN32) && (defined(__aarch64__) || defined(_M_ARM64))
  return "windows-aarch64";
#elif defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
#error "name this platform for release packages"
#endif
}

}  // namespace qor
