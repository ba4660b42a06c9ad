#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor {

// What a release package says about itself: a small JSON file at the top of the package, inside
// the signed archive, so it is as trustworthy as the programs next to it. The file swap copies it
// into the installation with the rest, where it then names the installed release.
struct ReleaseInfo {
  static constexpr std::string_view kFileName = "release.json";
  // The largest release file taken seriously.
  static constexpr std::size_t kFileLimit = 65536;

  std::string version;   // the release's version, as the release manifest announces it
  std::string platform;  // what the programs are built for, as this_release_platform() names it

  // {"platform": ..., "version": ...}; both members are required non-empty strings.
  static Result<ReleaseInfo> parse(std::string_view text);
  std::string text() const;
};

// The platform this program was built for: "linux-x86_64", "windows-x86_64", ...
std::string_view this_release_platform();

// A program every release holds, by folder (relative to the top of the release) and name without
// the system's executable extension.
struct ReleaseProgram {
  std::string_view folder;
  std::string_view stem;
};

// The release layout: the desktop app at the top, the agent in "agent".
inline constexpr std::array<ReleaseProgram, 2> kReleasePrograms{{{"", "qor_client"}, {"agent", "QOR.Agent"}}};

}  // namespace qor
