/*
 * Reads back a security descriptor as the owner, whether parent rules apply, and the sets of
 * accounts whose allow entries grant change or read rights, each account as its SID string so
 * tests compare against the header's constants. rights_of fetches a path's descriptor and passes
 * it to rights_in. others_may_write checks that change set against SYSTEM, the administrators,
 * owner rights and the owner. let_everybody_write builds the opposite case for tests by replacing
 * a folder's access list.
 */
#include "folder_rights.h"

#include <windows.h>
// After windows.h, whose definitions these need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "qor/platform/windows/folder_security.h"

namespace qor::windows_testing {
namespace {

// Gives "?" for a null or unconvertible SID, so such an entry still appears as an account; the
// converted text is allocated by the system and released with LocalFree.
std::string sid_text(PSID sid) {
  LPSTR text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidA(sid, &text)) return "?";
  std::string result(text);
  ::LocalFree(text);
  return result;
}

}  // namespace

FolderRights rights_in(PSECURITY_DESCRIPTOR descriptor) {
  FolderRights rights;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL access = nullptr;
  PSID owner = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted);
  if (::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr) rights.owner = sid_text(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  // A protected access list blocks the parent's rules, so inherits is true only while that bit is
  // clear.
  rights.inherits = (control & SE_DACL_PROTECTED) == 0;
  // Generic rights count as well as specific ones, and GENERIC_ALL puts an account in both sets.
  constexpr DWORD kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                             GENERIC_WRITE | GENERIC_ALL;
  constexpr DWORD kReads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  if (!present || access == nullptr) {  // no access list at all: everybody may do anything
    rights.may_change.insert(kEverybody);
    rights.may_read.insert(kEverybody);
    return rights;
  }
  for (DWORD i = 0; i < access->AceCount; ++i) {
    void* entry = nullptr;
    ::GetAce(access, i, &entry);
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Only allow entries are counted; deny entries are skipped and so never remove an account from
    // either set.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // The SID is stored inline in the entry, starting at SidStart, so its address serves as the
    // SID pointer.
    const std::string account = sid_text(const_cast<DWORD*>(&allowed->SidStart));
    if ((allowed->Mask & kChanges) != 0) rights.may_change.insert(account);
    if ((allowed->Mask & kReads) != 0) rights.may_read.insert(account);
  }
  return rights;
}

FolderRights rights_of(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  // The wrapper takes ownership of the descriptor. When the lookup fails, the EXPECT above records
  // the failure and an empty FolderRights comes back: no owner, empty sets, inherits true.
  const platform::windows_impl::LocalSecurityDescriptor owned(descriptor);
  if (!owned) return {};
  return rights_in(owned.get());
}

bool others_may_write(const std::filesystem::path& folder) {
  const FolderRights rights = rights_of(folder);
  for (const auto& account : rights.may_change) {
    // Entries for the folder's own owner do not count as others.
    if (account != kSystem && account != kAdministrators && account != kOwnerRights && account != rights.owner) {
      return true;
    }
  }
  return false;
}

void let_everybody_write(const std::filesystem::path& folder) {
  // The access list built from this SDDL text replaces the folder's list; only the access list is
  // set, the owner stays. A failed ASSERT returns from this function early.
  const auto security = platform::windows_impl::security_from_sddl(L"D:(A;OICI;FA;;;WD)");
  ASSERT_TRUE(security) << security.error().chain_text();
  const auto access = platform::windows_impl::access_list_of(*security);
  ASSERT_TRUE(access) << access.error().chain_text();
  EXPECT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, *access, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace qor::windows_testing
