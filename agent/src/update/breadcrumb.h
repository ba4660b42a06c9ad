#pragma once

#include <filesystem>
#include <string>

#include "qor/error.h"

namespace qor::agent::update {

// The hand-off file the updater reads: what to copy where, and what to restart.
struct Breadcrumb {
  std::filesystem::path staging_dir;
  std::filesystem::path install_dir;
  std::filesystem::path ui_exe;
  std::string service_name;
  std::string version;

  // Indented JSON with the members in the updater's order, no final newline. Paths that are
  // not valid UTF-8 get U+FFFD for each invalid sequence.
  std::string text() const;

  Status write(const std::filesystem::path& file) const;
};

}  // namespace qor::agent::update
