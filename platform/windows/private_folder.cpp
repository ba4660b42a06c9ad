#include "qor/platform/private_folder.h"

#include <windows.h>
// After windows.h, whose definitions these need.
#include <aclapi.h>

#include <vector>

#include "qor/platform/windows/folder_security.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

using windows_impl::LocalSecurityDescriptor;
using windows_impl::text_of;

// Whether `owner` is this process's user, or the owner it gives what it creates (an elevated
// administrator's new objects belong to the administrators).
Result<bool> owned_by_this_user(PSID owner) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return fail(windows_impl::last_error());
  const windows_impl::UniqueHandle token(raw_token);
  const auto user = windows_impl::token_information(token.get(), TokenUser);
  if (!user) return fail(user.error());
  if (::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid)) return true;
  const auto default_owner = windows_impl::token_information(token.get(), TokenOwner);
  if (!default_owner) return fail(default_owner.error());
  return ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(default_owner->data())->Owner) != FALSE;
}

}  // namespace

// The user's own temporary folder (inside the user's profile, not shared with other users).
std::filesystem::path user_private_folder(std::string_view name) {
  return std::filesystem::temp_directory_path() / windows_impl::to_wide(name);
}

Status ensure_private_folder(const std::filesystem::path& path) {
  const auto security = windows_impl::private_folder_security();
  if (!security) return fail(security.error());
  SECURITY_ATTRIBUTES attributes{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = security->get(), .bInheritHandle = FALSE};
  if (!::CreateDirectoryW(path.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(windows_impl::last_error().context("create " + text_of(path)));
  }
  // Opened without following links and checked through the handle, so the folder checked is the
  // folder used.
  const auto folder = windows_impl::open_without_following(path, READ_CONTROL | WRITE_DAC);
  if (!folder) return fail(folder.error());
  if (auto real = windows_impl::check_real_folder(folder->get(), path); !real) return real;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = ::GetSecurityInfo(folder->get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) return fail(windows_impl::win32_error(read).context("inspect " + text_of(path)));
  const LocalSecurityDescriptor owned(descriptor);
  const auto ours = owned_by_this_user(owner);
  if (!ours) return fail(ours.error());
  if (!*ours) return fail(text_of(path) + " belongs to another user");
  if (auto replaced = windows_impl::replace_access_list(folder->get(), *security); !replaced) {
    return fail(std::move(replaced.error()).context("restrict " + text_of(path)));
  }
  return {};
}

}  // namespace qor::platform
