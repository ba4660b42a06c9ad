#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::updater {

// The hand-off file the agent leaves: what to copy where, and what to restart.
struct Breadcrumb {
  std::string staging_dir;
  std::string install_dir;
  std::string ui_exe;
  std::string service_name;
  std::string version;

  // All five members are required strings; others are ignored. The failure names the field:
  // "missing field `name`", "duplicate field `name`", "invalid type: ... for field `name`".
  static Result<Breadcrumb> parse(std::string_view text);

  // "read breadcrumb: ..." or "parse breadcrumb: ..." on failure.
  static Result<Breadcrumb> load(const std::filesystem::path& file);
};

}  // namespace qor::updater
