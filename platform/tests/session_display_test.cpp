/*
 * Checks that find_session_display takes a session's X display, its cookie file and its Wayland
 * display from the environments of that user's own running programs. For each scenario, a fresh
 * FakeLogind registers a seated desktop session "2" and a seatless ssh session "5" for ann. Forked
 * sleep processes carrying chosen environments are then moved into one of those sessions or into
 * ann's service manager. The found display is compared field by field with the expected one. The
 * programs are ended before the next scenario starts.
 */
#include "qor/platform/linux/session_display.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fake_logind.h"
#include "temp_dir.h"

namespace qor::platform::linux_impl {
namespace {

using testing::FakeLogind;

constexpr uid_t kAnn = 61001;
constexpr gid_t kAnnGroup = 61101;

// One of ann's programs, running with the given environment until the test ends it.
class UserProgram {
 public:
  // The envp pointers are built before fork, so the child only has to change its identity and
  // exec.
  explicit UserProgram(std::vector<std::string> environment) {
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const gid_t group = kAnnGroup;
      // Groups and gid must be dropped while the child is still root, since a successful setuid
      // takes away the right to change them. Exit 126 marks a failed identity change and 127 a
      // failed exec.
      if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(kAnn) != 0) ::_exit(126);
      char sleep[] = "sleep";
      char seconds[] = "120";
      char* argv[] = {sleep, seconds, nullptr};
      ::execve("/bin/sleep", argv, envp.data());
      ::_exit(127);
    }
    // Its environment is readable once it runs the program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Until exec, /proc/<pid>/comm still shows the test binary and the environment is the
    // parent's. The constructor polls for up to five seconds, then returns whether or not "sleep"
    // appeared.
    while (std::chrono::steady_clock::now() < deadline) {
      std::string name;
      std::ifstream("/proc/" + std::to_string(pid_) + "/comm") >> name;
      if (name == "sleep") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  UserProgram(const UserProgram&) = delete;
  UserProgram& operator=(const UserProgram&) = delete;
  // SIGKILL then waitpid, so that no zombie of ann's outlives the scenario.
  ~UserProgram() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Where a program of ann runs.
enum class Place { desktop_session, ssh_session, user_manager };

struct Program {
  Place place;
  std::vector<std::string> environment;
};

struct Scenario {
  const char* what;
  std::string registered_display;  // what the display manager told logind, if anything
  SessionId asked_for;
  std::vector<Program> programs;
  SessionDisplay expected;
};

// Skipped when FakeLogind::unavailable gives a reason.
TEST(SessionDisplayTest, DisplayAndCookieComeFromTheSessionsOwnPrograms) {
  if (const auto reason = FakeLogind::unavailable()) GTEST_SKIP() << *reason;
  testing::TempDir homes;
  ::chmod(homes.path().c_str(), 0755);
  const FakeLogind::User ann{"ann", kAnn, kAnnGroup, homes.path() / "ann"};
  const std::vector<std::string> ssh_forwarding{"DISPLAY=localhost:10.0", "XAUTHORITY=/home/ann/.Xauthority"};

  // Expected outcomes: the first case picks the program whose DISPLAY equals logind's ":5" over
  // ":9" and the ssh forwarding; the second has no registered display and takes all three values
  // from the service manager's compositor; the third prefers the session's own ":4" to the
  // manager's ":3"; the fourth asks for 7, not a logind session, and falls back to ann's display
  // session "2"; the fifth finds only ssh forwarding and expects an empty result.
  const Scenario scenarios[] = {
      {"X11 desktop: logind's display, the cookie of the program that shows it",
       ":5",
       2,
       {{Place::ssh_session, ssh_forwarding},
        {Place::desktop_session, {"HOME=/home/ann"}},
        {Place::desktop_session, {"DISPLAY=:9", "XAUTHORITY=/tmp/other-server"}},
        {Place::desktop_session, {"DISPLAY=:5", "XAUTHORITY=/run/user/61001/gdm/Xauthority"}}},
       {":5", "/run/user/61001/gdm/Xauthority", std::nullopt}},
      {"Wayland desktop whose compositor runs under the user's service manager",
       "",
       2,
       {{Place::ssh_session, ssh_forwarding},
        {Place::desktop_session, {"XDG_SESSION_TYPE=wayland"}},
        {Place::user_manager,
         {"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:1", "XAUTHORITY=/run/user/61001/.mutter-Xwaylandauth.AB12"}}},
       {":1", "/run/user/61001/.mutter-Xwaylandauth.AB12", "wayland-1"}},
      {"the session's own program before one of the service manager",
       "",
       2,
       {{Place::user_manager, {"DISPLAY=:3"}}, {Place::desktop_session, {"DISPLAY=:4", "XAUTHORITY=/x/4"}}},
       {":4", "/x/4", std::nullopt}},
      {"a session numbered by a session table: the user's graphical session",
       "",
       7,
       {{Place::desktop_session, {"DISPLAY=:6", "XAUTHORITY=/x/6"}}},
       {":6", "/x/6", std::nullopt}},
      {"only an ssh login shows a display: none",
       "",
       2,
       {{Place::ssh_session, ssh_forwarding}, {Place::desktop_session, {"HOME=/home/ann"}}},
       {}},
  };

  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    const FakeLogind::SessionRecord desktop{.name = "2", .uid = kAnn, .seat = "seat0", .state = "active"};
    const FakeLogind::SessionRecord ssh{.name = "5", .uid = kAnn, .seat = "", .state = "active"};
    const auto logind = FakeLogind::enter({ann});
    logind->add_session(desktop, scenario.registered_display);
    logind->add_session(ssh);
    logind->set_console("2");
    logind->set_display_session(kAnn, "2");

    // Declared after logind, so these programs are destroyed before the fake is left.
    std::vector<std::unique_ptr<UserProgram>> running;
    for (const Program& program : scenario.programs) {
      running.push_back(std::make_unique<UserProgram>(program.environment));
      switch (program.place) {
        case Place::desktop_session: logind->move_into_session(running.back()->pid(), desktop); break;
        case Place::ssh_session: logind->move_into_session(running.back()->pid(), ssh); break;
        case Place::user_manager: logind->move_into_user_manager(running.back()->pid(), kAnn); break;
      }
    }

    // Only the id differs between scenarios; the uid and home are always ann's.
    const Session session{.id = scenario.asked_for, .state = SessionState::active, .uid = kAnn, .gid = kAnnGroup,
                          .home = ann.home};
    const SessionDisplay found = find_session_display(session);
    EXPECT_EQ(found.display, scenario.expected.display);
    EXPECT_EQ(found.xauthority, scenario.expected.xauthority);
    EXPECT_EQ(found.wayland_display, scenario.expected.wayland_display);
    // Kills and reaps this scenario's programs before the next scenario adds its own.
    running.clear();
  }
}

}  // namespace
}  // namespace qor::platform::linux_impl
