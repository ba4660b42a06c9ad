#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "qor/error.h"

namespace qor::platform::linux_impl {

// What the password database says of a user.
struct UserAccount {
  std::string name;
  std::uint32_t gid = 0;  // the primary group
  std::filesystem::path home;
};

// The entry of `uid` in the password database (through NSS: files, LDAP, whatever the host uses).
Result<UserAccount> find_user_account(std::uint32_t uid);

}  // namespace qor::platform::linux_impl
