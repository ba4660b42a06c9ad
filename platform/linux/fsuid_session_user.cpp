// Acting as a session's user on Linux: the file-system uid and gid are per-thread, so switching
// them affects only the calling thread's file work, exactly like thread impersonation.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "qor/platform/file.h"
#include "qor/platform/session_user.h"
#include "qor/platform/system.h"

namespace qor::platform {
namespace {

// setfsuid reports the previous value only; asking again with an invalid id reads the current one.
bool switch_fsuid(uid_t uid) {
  setfsuid(uid);
  return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == uid;
}

bool switch_fsgid(gid_t gid) {
  setfsgid(gid);
  return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == gid;
}

class FsuidImpersonation final : public Impersonation {
 public:
  FsuidImpersonation(Session session, uid_t own_uid, gid_t own_gid)
      : session_(std::move(session)), own_uid_(own_uid), own_gid_(own_gid) {}

  ~FsuidImpersonation() override {
    switch_fsuid(own_uid_);
    switch_fsgid(own_gid_);
  }

  Result<std::filesystem::path> local_app_data() override {
    if (session_.home.empty()) return fail("session " + std::to_string(session_.id) + " has no home folder");
    std::filesystem::path folder = session_.home / ".local" / "share";
    if (auto created = create_private_directories(folder); !created) return fail(std::move(created.error()));
    return folder;
  }

 private:
  Session session_;
  uid_t own_uid_;
  gid_t own_gid_;
};

class FsuidSessionUser final : public SessionUser {
 public:
  Result<std::unique_ptr<Impersonation>> impersonate(const Session& session) override {
    const uid_t own_uid = geteuid();
    const gid_t own_gid = getegid();
    if (own_uid != 0 && own_uid != session.uid) {
      return fail(Error::from_errno(EPERM));
    }
    // The group first: once the uid is no longer root, changing the group may be refused.
    if (!switch_fsgid(session.gid) || !switch_fsuid(session.uid)) {
      switch_fsuid(own_uid);
      switch_fsgid(own_gid);
      return fail(Error::from_errno(EPERM));
    }
    return std::make_unique<FsuidImpersonation>(session, own_uid, own_gid);
  }
};

}  // namespace

std::unique_ptr<SessionUser> make_system_session_user() { return std::make_unique<FsuidSessionUser>(); }

}  // namespace qor::platform
