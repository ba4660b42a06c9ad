#pragma once

#include <windows.h>

#include <memory>

#include "qor/error.h"

namespace qor::platform::windows_impl {

struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// A security descriptor the system allocated; freed with LocalFree.
using LocalSecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// The security of folders that hold secrets: the owner, SYSTEM and administrators only, nothing
// inherited from above (the counterpart of mode 0700). Files created inside inherit it.
Result<LocalSecurityDescriptor> private_folder_security();

// The access list of such a descriptor.
Result<PACL> access_list_of(const LocalSecurityDescriptor& descriptor);

}  // namespace qor::platform::windows_impl
