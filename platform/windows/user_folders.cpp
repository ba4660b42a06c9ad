#include "qor/platform/user_folders.h"

#include <windows.h>
// After windows.h, whose definitions these need.
#include <shlobj.h>

#include "qor/platform/windows/win_text.h"

namespace qor::platform {

// LOCALAPPDATA when set, else where the system keeps this user's local application data.
std::optional<std::filesystem::path> local_app_data_folder() {
  if (auto value = windows_impl::environment_variable(L"LOCALAPPDATA"); value && !value->empty()) {
    return std::filesystem::path(*value);
  }
  wchar_t* folder = nullptr;
  const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(found)) result = std::filesystem::path(folder);
  ::CoTaskMemFree(folder);
  return result;
}

}  // namespace qor::platform
