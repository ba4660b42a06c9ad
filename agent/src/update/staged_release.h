#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::agent::update {

// The unpacked release, checked before it is handed to the updater: a package the updater would
// refuse, one built for another system, or one that is not the newer release asked for never gets
// as far as stopping the service.
class StagedRelease {
 public:
  explicit StagedRelease(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Fails unless the release has the programs of the release layout, is built for this
  // platform, is the version asked for and is newer than `installed_version`.
  Status check(std::string_view requested_version, std::string_view installed_version) const;

 private:
  Status check_layout() const;

  std::filesystem::path folder_;
};

// The release installed in `install_dir`, as its release file names it; this agent's own version
// where that is newer, or where the installation has no readable release file (one no update
// has touched yet).
std::string installed_release_version(const std::filesystem::path& install_dir);

}  // namespace qor::agent::update
