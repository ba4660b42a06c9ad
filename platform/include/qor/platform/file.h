#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::platform {

// An open file descriptor for writing; closed on destruction.
class WritableFile {
 public:
  // Creates or truncates `path`. A new file gets `mode` (0600 for anything holding a secret).
  static Result<WritableFile> create_truncate(const std::filesystem::path& path, unsigned mode);

  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile();

  Status write_all(std::string_view bytes);
  // Forces written data to the disk.
  Status sync();
  // Closes now, reporting a failed close (which can lose data on some file systems).
  Status close();

 private:
  explicit WritableFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens `path` for appending (creating it when missing), not inherited by programs started later;
// nothing when it cannot be opened. The caller closes it.
std::FILE* open_for_append(const std::filesystem::path& path);
// Opens an existing file for reading in binary mode, not inherited by child processes; null with
// errno set on failure.
std::FILE* open_for_reading(const std::filesystem::path& path);

// Creates `path` and its missing parents; folders created here get mode 0700.
Status create_private_directories(const std::filesystem::path& path);

// The whole content of a file that should be small; one larger than `limit` bytes is refused.
Result<std::string> read_small_file(const std::filesystem::path& file, std::size_t limit);

// Copies the file `from` to `to`, replacing a file there.
Status copy_file_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Atomically replaces `to` with `from`.
Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces the entries of `folder` (a rename into it, say) to the disk.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace qor::platform
