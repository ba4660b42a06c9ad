/*
 * Finds the full path of the running executable, growing the buffer until the name fits.
 */
#include "qor/platform/current_executable.h"

#include <windows.h>

#include <vector>

#include "qor/platform/windows/win_text.h"

namespace qor::platform {

Result<std::filesystem::path> current_executable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(windows_impl::last_error());
    // When the name is cut short, GetModuleFileNameW returns the full buffer size, so only a
    // shorter length is complete. Otherwise the buffer doubles: 260, 520, 1040 and so on.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string executable_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

}  // namespace qor::platform
