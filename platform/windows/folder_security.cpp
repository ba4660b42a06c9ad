/*
 * Builds security descriptors from fixed SDDL texts and applies them to folders. It opens a path
 * without following links, checks that the handle is a real folder and not a link, and replaces
 * the folder's access list, and its owner when one is given. check_real_folder and
 * replace_access_list take a handle such as the one open_without_following returns.
 */
#include "qor/platform/windows/folder_security.h"

// After windows.h, whose definitions these need.
#include <aclapi.h>
#include <sddl.h>

#include "qor/platform/windows/win_text.h"

namespace qor::platform::windows_impl {
namespace {

constexpr const wchar_t* kPrivateFolderSecurity = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";
constexpr const wchar_t* kSystemFolderSecurity = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr const wchar_t* kSystemFolderSecurityUsersRead = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";

}  // namespace

// Converts the native wide path to UTF-8 for error messages.
std::string text_of(const std::filesystem::path& path) { return to_utf8(path.native()); }

Result<LocalSecurityDescriptor> security_from_sddl(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  // The system allocates the descriptor, which is handed straight to LocalSecurityDescriptor.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw_descriptor, nullptr)) {
    return fail(last_error().context("convert SDDL"));
  }
  return LocalSecurityDescriptor(raw_descriptor);
}

Result<LocalSecurityDescriptor> private_folder_security() { return security_from_sddl(kPrivateFolderSecurity); }

Result<LocalSecurityDescriptor> system_folder_security(bool users_read) {
  return security_from_sddl(users_read ? kSystemFolderSecurityUsersRead : kSystemFolderSecurity);
}

// The returned list points into the descriptor, so it is usable only while that descriptor lives.
Result<PACL> access_list_of(const LocalSecurityDescriptor& descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &list, &defaulted)) return fail(last_error());
  return list;
}

Result<std::vector<std::byte>> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size)) return fail(last_error());
  return buffer;
}

Result<UniqueHandle> open_without_following(const std::filesystem::path& path, DWORD access) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all. FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link itself, not its target, so the link attribute stays visible.
  UniqueHandle object(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
  if (!object.valid()) return fail(last_error().context(text_of(path)));
  return object;
}

Status check_real_folder(HANDLE object, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(object, &info)) return fail(last_error().context(text_of(path)));
  // Checked before the folder attribute, because a link to a folder carries the folder attribute
  // too.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(text_of(path) + " is a link, not a folder");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(text_of(path) + " is not a folder");
  return {};
}

Status replace_access_list(HANDLE object, const LocalSecurityDescriptor& security, PSID owner) {
  const auto access = access_list_of(security);
  if (!access) return fail(access.error());
  // The protected flag stops entries from being inherited from the parent. The owner is set only
  // when one is passed. SetSecurityInfo returns its error directly instead of through
  // GetLastError.
  SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  if (owner != nullptr) parts |= OWNER_SECURITY_INFORMATION;
  const DWORD set = ::SetSecurityInfo(object, SE_FILE_OBJECT, parts, owner, nullptr, *access, nullptr);
  if (set != ERROR_SUCCESS) return fail(win32_error(set));
  return {};
}

}  // namespace qor::platform::windows_impl
