/*
 * Looks up a uid in the password database and returns its name, primary group and home folder.
 */
#include "qor/platform/linux/user_account.h"

#include <pwd.h>

#include <cerrno>
#include <vector>

namespace qor::platform::linux_impl {

Result<UserAccount> find_user_account(std::uint32_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  // ERANGE means the entry did not fit, so each retry doubles the buffer: 4096, then 8192, and so
  // on.
  while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0) return fail(Error::from_errno(error).context("look up uid " + std::to_string(uid)));
  // A zero error with no entry means the uid is unknown, not that the lookup failed.
  if (found == nullptr) return fail("uid " + std::to_string(uid) + " is not in the password database");
  return UserAccount{.name = found->pw_name, .gid = found->pw_gid, .home = found->pw_dir};
}

}  // namespace qor::platform::linux_impl
