#include "qor/platform/file.h"

#include <windows.h>
// After windows.h, whose definitions these need.
#include <fcntl.h>
#include <io.h>

#include <utility>

#include "qor/platform/windows/folder_security.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

// Files take the access rules of their folder; `mode` has no counterpart here.
Result<WritableFile> WritableFile::create_truncate(const std::filesystem::path& path, unsigned /*mode*/) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(windows_impl::last_error());
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    return fail("cannot attach a descriptor to " + path.string());
  }
  return WritableFile(fd);
}

WritableFile::WritableFile(WritableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::_close(fd_);
}

Status WritableFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle_of(fd_), bytes.data(), chunk, &written, nullptr)) return fail(windows_impl::last_error());
    bytes.remove_prefix(written);
  }
  return {};
}

Status WritableFile::sync() {
  if (!::FlushFileBuffers(handle_of(fd_))) return fail(windows_impl::last_error());
  return {};
}

Status WritableFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::_close(fd) != 0) return fail("close failed");
  return {};
}

// "N": the descriptor is not inherited.
std::FILE* open_for_append(const std::filesystem::path& path) { return ::_wfopen(path.c_str(), L"aN"); }

// "N": the descriptor is not inherited. A missing file sets errno to ENOENT here too.
std::FILE* open_for_reading(const std::filesystem::path& path) { return ::_wfopen(path.c_str(), L"rbN"); }

Status create_private_directories(const std::filesystem::path& path) {
  const auto descriptor = windows_impl::private_folder_security();
  if (!descriptor) return fail(descriptor.error());
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = descriptor->get(),
                                 .bInheritHandle = FALSE};
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    // Drive and root parts exist; only real folders below them are made.
    if (!current.has_relative_path()) continue;
    if (!::CreateDirectoryW(current.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail(windows_impl::last_error());
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return fail(windows_impl::win32_error(ERROR_DIRECTORY));
  return {};
}

// The system's own copy: the standard library's here mistakes any two files for the same one
// and refuses to overwrite.
Status copy_file_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return fail(windows_impl::last_error());
  return {};
}

Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(windows_impl::last_error());
  }
  return {};
}

// A rename here is written through (MOVEFILE_WRITE_THROUGH above): the folder's entry is on the
// disk once rename_replace returns, so there is nothing left to force.
Status sync_folder(const std::filesystem::path& /*folder*/) { return {}; }

}  // namespace qor::platform
