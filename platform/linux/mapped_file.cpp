#include "qor/platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qor::platform {

Result<ReadOnlyMapping> ReadOnlyMapping::open(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(Error::from_errno(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(Error::from_errno(error));
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return fail(Error::from_errno(EINVAL));
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size == 0) {
    ::close(fd);
    return ReadOnlyMapping(nullptr, 0);
  }
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int error = errno;
  // The mapping keeps the file; the descriptor is no longer needed.
  ::close(fd);
  if (address == MAP_FAILED) return fail(Error::from_errno(error));
  // Read front to back, once: read ahead generously and let the pages go early.
  (void)::madvise(address, size, MADV_SEQUENTIAL);
  return ReadOnlyMapping(static_cast<const std::uint8_t*>(address), size);
}

void ReadOnlyMapping::unmap() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace qor::platform
