#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::dev_backend {

struct PackageInfo {
  std::string name;
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::string sha256;
};

// The folder release packages are served from. Only plain file names inside it are reachable.
class PackageShelf {
 public:
  explicit PackageShelf(std::optional<std::filesystem::path> folder);

  bool enabled() const { return folder_.has_value(); }
  Result<std::filesystem::path> locate(std::string_view name) const;
  // Size and SHA-256 of a package, for the manifest that announces it.
  Result<PackageInfo> describe(std::string_view name) const;

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace qor::dev_backend
