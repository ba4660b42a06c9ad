#pragma once

#include <windows.h>

#include <filesystem>
#include <set>
#include <string>

namespace qor::windows_testing {

// What the access rules of a file or folder allow, as read back from the system.
struct FolderRights {
  std::string owner;                // as "S-1-5-18"
  std::set<std::string> may_change; // accounts allowed to change or delete anything, as "S-1-5-18"
  std::set<std::string> may_read;   // accounts allowed to read
  bool inherits = true;             // whether rules from the parent apply too
};

inline const std::string kEverybody = "S-1-1-0";
inline const std::string kSystem = "S-1-5-18";
inline const std::string kAdministrators = "S-1-5-32-544";
inline const std::string kUsers = "S-1-5-32-545";
inline const std::string kOwnerRights = "S-1-3-4";

FolderRights rights_in(PSECURITY_DESCRIPTOR descriptor);
FolderRights rights_of(const std::filesystem::path& path);

// Whether an account other than SYSTEM, the administrators and the owner may change or delete
// what is in `folder`.
bool others_may_write(const std::filesystem::path& folder);

// Gives everybody full control of `folder` and what will be made in it.
void let_everybody_write(const std::filesystem::path& folder);

}  // namespace qor::windows_testing
