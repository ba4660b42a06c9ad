#include "qor/platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "qor/platform/linux/unique_fd.h"
#include "qor/text.h"

namespace qor::platform {

std::filesystem::path user_private_folder(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/' && is_valid_utf8(runtime)) return std::filesystem::path(runtime) / name;
  // The shared folder is writable by everyone: the user id keeps users apart, the checks below
  // keep out a folder or link someone else put there first.
  return std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::geteuid()));
}

Status ensure_private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(Error::from_errno(errno).context("create " + path.string()));
  }
  // Opened without following links, then checked through the open handle, so the folder checked
  // is the folder used.
  linux_impl::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    const int code = errno;
    if (code == ELOOP || code == ENOTDIR) return fail(path.string() + " is not a folder of its own (a link or a file)");
    return fail(Error::from_errno(code).context("open " + path.string()));
  }
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) return fail(Error::from_errno(errno).context("inspect " + path.string()));
  if (status.st_uid != ::geteuid()) return fail(path.string() + " belongs to another user");
  if ((status.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
    return fail(Error::from_errno(errno).context("restrict " + path.string()));
  }
  return {};
}

}  // namespace qor::platform
