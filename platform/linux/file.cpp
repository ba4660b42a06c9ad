/*
 * Writes files, creates private folders and replaces files through POSIX calls, turning each
 * failing call's errno into an Error. WritableFile owns one descriptor and closes it once, through
 * close or destruction; moving it hands the descriptor over and leaves the source at -1. Syncing a
 * file, renaming it over its target and syncing the folder are separate calls that the caller puts
 * in order.
 */
#include "qor/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace qor::platform {

Result<WritableFile> WritableFile::create_truncate(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL means the mode applies only to a file this call creates; O_NOFOLLOW refuses a link at
  // the final name in both opens.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd >= 0) {
    // The process's umask (a service's may be 0077) must not take away what the caller asked
    // for: an unpacked program must stay runnable by its users.
    if (::fchmod(fd, mode) != 0) {
      const int error = errno;
      ::close(fd);
      return fail(Error::from_errno(error));
    }
    return WritableFile(fd);
  }
  // An existing file is opened and emptied instead, keeping its current mode and owner, so mode is
  // ignored then.
  if (errno != EEXIST) return fail(Error::from_errno(errno));
  fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(Error::from_errno(errno));
  return WritableFile(fd);
}

WritableFile::WritableFile(WritableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because write may take only part of the bytes and is retried after a signal interrupts it;
// an empty view writes nothing.
Status WritableFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status WritableFile::sync() {
  if (::fsync(fd_) != 0) return fail(Error::from_errno(errno));
  return {};
}

Status WritableFile::close() {
  // The descriptor is given up before closing, so the destructor never closes it a second time,
  // even when close fails.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(Error::from_errno(errno));
  return {};
}

// The "e" mode letter asks glibc for close-on-exec, so started programs do not inherit these
// streams.
std::FILE* open_for_append(const std::filesystem::path& path) { return std::fopen(path.c_str(), "ae"); }

std::FILE* open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rbe"); }

// Creates each prefix of path in turn with mode 0700, leaving existing parts as they are. The
// final check catches a last part that already exists as a regular file, which mkdir passes over
// as EEXIST.
Status create_private_directories(const std::filesystem::path& path) {
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return fail(Error::from_errno(errno));
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return fail(Error::from_errno(ENOTDIR));
  return {};
}

Status copy_file_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return fail(Error::from_error_code(ec));
  return {};
}

// std::rename replaces an existing target in one step when both are on the same file system.
Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(Error::from_errno(errno));
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  const int synced = ::fsync(fd);
  // errno is saved before close can overwrite it.
  const int error = errno;
  ::close(fd);
  if (synced != 0) return fail(Error::from_errno(error));
  return {};
}

}  // namespace qor::platform
