/*
 * Builds the private-folder descriptor from an SDDL string, and reads the access list back out of
 * such a descriptor for callers that apply it to a folder.
 */
#include "qor/platform/windows/private_folder_security.h"

// After windows.h, whose definitions these need.
#include <sddl.h>

#include "qor/platform/windows/win_text.h"

namespace qor::platform::windows_impl {
namespace {

// D:P keeps the list from taking in its parent's entries; OICI passes each entry on to files and
// sub-folders, and OW is the object's owner.
constexpr const wchar_t* kPrivateFolderSecurity = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)";

}  // namespace

Result<LocalSecurityDescriptor> private_folder_security() {
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateFolderSecurity, SDDL_REVISION_1, &raw_descriptor,
                                                              nullptr)) {
    return fail(last_error().context("convert SDDL"));
  }
  return LocalSecurityDescriptor(raw_descriptor);
}

Result<PACL> access_list_of(const LocalSecurityDescriptor& descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor.get(), &present, &list, &defaulted)) return fail(last_error());
  return list;
}

}  // namespace qor::platform::windows_impl
