#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "qor/error.h"

namespace qor::agent::update {

// True when a ZIP entry name stays inside the folder it is unpacked into: no NUL, not
// absolute, no drive prefix, and no ".." that climbs above the top. "/" and "\" both separate.
bool is_safe_entry_name(std::string_view name);

// Unpacks a ZIP archive held in memory into a folder, entry by entry in archive order.
// Unsafe entry names are skipped with a warning.
class PackageExtractor {
 public:
  // Runs one piece of folder work; lets the caller refuse or serialise it.
  using FolderGate = std::function<Status(const std::function<Status()>&)>;

  explicit PackageExtractor(FolderGate gate) : gate_(std::move(gate)) {}

  Status extract(std::span<const std::uint8_t> package, const std::filesystem::path& target) const;

 private:
  FolderGate gate_;
};

}  // namespace qor::agent::update
