/*
 * Maps a whole file read-only into memory and unmaps it again; an empty file gives an empty
 * mapping with no view behind it.
 */
#include "qor/platform/mapped_file.h"

#include <windows.h>


#include "qor/platform/windows/unique_handle.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {

Result<ReadOnlyMapping> ReadOnlyMapping::open(const std::filesystem::path& file) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it leads to; other readers
  // may share the file while it is open, writers may not.
  windows_impl::UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                                      FILE_FLAG_OPEN_REPARSE_POINT,
                                                  nullptr));
  if (!handle.valid()) return fail(windows_impl::last_error());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle.get(), &size)) return fail(windows_impl::last_error());
  // A zero-length file cannot be mapped, so it is answered before CreateFileMappingW is asked.
  if (size.QuadPart == 0) return ReadOnlyMapping(nullptr, 0);
  windows_impl::UniqueHandle mapping(::CreateFileMappingW(handle.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return fail(windows_impl::last_error());
  // The view keeps the mapping and the file; both handles can go.
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return fail(windows_impl::last_error());
  return ReadOnlyMapping(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart));
}

void ReadOnlyMapping::unmap() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
  // Cleared so that a second call finds nothing left to unmap.
  data_ = nullptr;
  size_ = 0;
}

}  // namespace qor::platform
