#pragma once

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qor/error.h"
#include "qor/platform/windows/unique_handle.h"

namespace qor::platform::windows_impl {

struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// A security descriptor the system allocated; freed with LocalFree.
using LocalSecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// The path as UTF-8, for error messages.
std::string text_of(const std::filesystem::path& path);

// The security descriptor an SDDL string describes.
Result<LocalSecurityDescriptor> security_from_sddl(const wchar_t* sddl);

// The security of folders that hold secrets: the owner, SYSTEM and administrators only, nothing
// inherited from above (the counterpart of mode 0700). Files created inside inherit it.
Result<LocalSecurityDescriptor> private_folder_security();

// The security of machine-wide folders of the system's own: SYSTEM and administrators may do
// anything, other users at most read (`users_read`), nothing inherited from above.
Result<LocalSecurityDescriptor> system_folder_security(bool users_read);

// The access list of such a descriptor.
Result<PACL> access_list_of(const LocalSecurityDescriptor& descriptor);

// One class of information about an access token (TokenUser, TokenOwner, ...), as the system
// lays it out.
Result<std::vector<std::byte>> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind);

// Opens the file or folder at `path` itself, never what a link there leads to.
Result<UniqueHandle> open_without_following(const std::filesystem::path& path, DWORD access);

// Refuses an opened object that is a link or not a folder.
Status check_real_folder(HANDLE object, const std::filesystem::path& path);

// Gives the opened object the access list of `security` and nothing else: whatever it had, and
// whatever its parent would pass on, is gone. With an `owner`, that account becomes its owner.
Status replace_access_list(HANDLE object, const LocalSecurityDescriptor& security, PSID owner = nullptr);

}  // namespace qor::platform::windows_impl
