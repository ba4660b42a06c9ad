#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qor/error.h"
#include "qor/release_info.h"

namespace qor::release {

// A release package (ZIP, deflate) built in memory, entry by entry.
class ReleaseArchive {
 public:
  // Every file under `tree`, named by its path relative to it ("/"-separated, sorted), with
  // the executable bit kept.
  static Result<ReleaseArchive> from_tree(const std::filesystem::path& tree);

  ReleaseArchive();
  ReleaseArchive(ReleaseArchive&&) noexcept;
  ReleaseArchive& operator=(ReleaseArchive&&) noexcept;
  ~ReleaseArchive();

  // `name` is stored exactly as given; no check is made, so tests can build hostile archives.
  Status add(const std::string& name, std::vector<std::uint8_t> content, bool executable = false);

  // The release file at the top of the package, replacing one the tree may have brought.
  Status add_release_info(const ReleaseInfo& info);

  // Finishes the archive; the builder is empty afterwards.
  Result<std::vector<std::uint8_t>> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qor::release
