#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor::testing {

// A systemd-logind of the test's own making, read by the real sd-login library.
//
// The calling thread moves into a private mount namespace where a tmpfs over /run/systemd holds
// the session, seat and user records this class writes, the unified cgroup hierarchy lies over
// /sys/fs/cgroup (so sd-login reads a process's session from its "0::" line, whatever the host
// mounts there), and copies of /etc/passwd and /etc/group with the test's users lie over the real
// ones. Processes the thread starts afterwards (the agent under test, its clients) share all of it.
// A process joins a session by moving into a cgroup named like logind's scope of that session; the
// cgroups are real and are removed again on destruction. Needs root.
class FakeLogind {
 public:
  struct User {
    std::string name;
    uid_t uid;
    gid_t gid;
    std::filesystem::path home;  // created, owned by the user
  };
  struct SessionRecord {
    std::string name;  // logind's session name, "2" or "c1"
    uid_t uid;
    std::string seat;   // empty for a login from elsewhere (ssh)
    std::string state;  // "active", "online" or "closing"
    std::string session_class = "user";
  };

  // Why this process cannot have one here (not root, no mount namespace or cgroup2), or nothing.
  static std::optional<std::string> unavailable();
  // Throws when the world cannot be set up.
  static std::unique_ptr<FakeLogind> enter(const std::vector<User>& users);

  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;
  ~FakeLogind();

  // `display`: the X display a display manager registered for the session, if any.
  void add_session(const SessionRecord& session, const std::string& display = {});
  // seat0 with `active` in its foreground; nothing removes the seat (a host without one).
  void set_console(const std::optional<std::string>& active);
  // The session logind names as the user's graphical one.
  void set_display_session(uid_t uid, const std::string& session);

  // Moves a process into the scope of a session, or into the user's own service manager (no session).
  void move_into_session(pid_t pid, const SessionRecord& session);
  void move_into_user_manager(pid_t pid, uid_t uid);

 private:
  FakeLogind() = default;
  void move_into(pid_t pid, const std::string& cgroup);
  void write_user_record(uid_t uid);

  int original_namespace_ = -1;                  // where the thread goes back to
  std::filesystem::path hierarchy_root_;          // the host's root cgroup, as mounted here
  std::vector<std::filesystem::path> created_;    // cgroups made here, parents first
  std::vector<User> users_;
  std::vector<SessionRecord> sessions_;
  std::vector<std::pair<uid_t, std::string>> displays_;
};

}  // namespace qor::testing
