#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>

#include "qor/error.h"
#include "updater_log.h"

namespace qor::updater {

// Copies a staged release tree over the installation, file by file, replacing what is there
// and deleting nothing. A file that cannot be replaced yet (still in use) is retried.
class FileSwap {
 public:
  static constexpr int kAttemptsPerFile = 50;
  static constexpr std::chrono::milliseconds kRetryPause{100};

  using Pause = std::function<void(std::chrono::milliseconds)>;

  FileSwap(const UpdaterLog& log, Pause pause) : log_(log), pause_(std::move(pause)) {}

  // The number of files copied.
  Result<std::size_t> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);

  // The files the last copy_tree replaced, also when it failed partway: 0 means the target is
  // as it was (bar new empty folders).
  std::size_t files_copied() const { return copied_; }

 private:
  Status copy_folder(const std::filesystem::path& source, const std::filesystem::path& target);
  Status copy_file(const std::filesystem::path& source, const std::filesystem::path& target) const;

  const UpdaterLog& log_;
  Pause pause_;
  std::size_t copied_ = 0;
};

}  // namespace qor::updater
