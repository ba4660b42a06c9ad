/*
 * Copies a source folder over a target folder. copy_tree resets the counter and calls copy_folder,
 * which creates each target folder, walks its entries, recurses into real folders and hands every
 * other entry to copy_file. copy_file retries a failing replace with pauses and logs only the
 * first failure. copied_ grows as each file succeeds, so it stays readable after a failure.
 */
#include "file_swap.h"

#include <string>

#include "qor/platform/file.h"

namespace qor::updater {
namespace {

Error system_error(const std::error_code& ec) { return Error::from_error_code(ec); }

}  // namespace

Result<std::size_t> FileSwap::copy_tree(const std::filesystem::path& source, const std::filesystem::path& target) {
  copied_ = 0;
  if (auto copied = copy_folder(source, target); !copied) return fail(std::move(copied.error()));
  return copied_;
}

Status FileSwap::copy_folder(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return fail(system_error(ec).context("mkdir " + target.string()));
  std::filesystem::directory_iterator entries(source, ec);
  if (ec) return fail(system_error(ec).context("read_dir " + source.string()));

  // increment(ec) reports errors through ec instead of throwing; the check at the top of the next
  // pass, and the one after the loop, turn them into failures.
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) return fail(system_error(ec).context("dir entry"));
    const auto& entry = *entries;
    const auto destination = target / entry.path().filename();
    // A symlink to a folder is not recursed into; it goes to copy_file like any file.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      if (auto nested = copy_folder(entry.path(), destination); !nested) return nested;
    } else {
      if (auto replaced = copy_file(entry.path(), destination); !replaced) return replaced;
      ++copied_;
    }
  }
  if (ec) return fail(system_error(ec).context("dir entry"));
  return {};
}

Status FileSwap::copy_file(const std::filesystem::path& source, const std::filesystem::path& target) const {
  Status copied;
  // Fifty attempts with 100 ms pauses give a file about five seconds; a pause follows even the
  // last failed attempt.
  for (int attempt = 1; attempt <= kAttemptsPerFile; ++attempt) {
    copied = platform::copy_file_replace(source, target);
    if (copied) return {};
    // One line per file, however many attempts it takes.
    if (attempt == 1) log_.write("locked, retrying: " + target.string() + " (" + copied.error().chain_text() + ")");
    pause_(kRetryPause);
  }
  return fail(std::move(copied.error()).context("copy " + source.string() + " \u2192 " + target.string() +
                                                " failed after retries"));
}

}  // namespace qor::updater
