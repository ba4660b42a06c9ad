/*
 * Checks LogindSessionDirectory against a FakeLogind world of three users, five staged sessions,
 * an optional seat0 and real cgroups into which idle child processes are moved. The fixture skips
 * when FakeLogind::unavailable gives a reason. Otherwise SetUp enters the world and adds every
 * session, so each test starts with records on disk but no seat and no display session. The tests
 * cover the listing, the console session, and the session assigned to a peer from its uid and
 * process.
 */
#include "qor/platform/linux/logind_session_directory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "fake_logind.h"
#include "temp_dir.h"

namespace qor::platform::linux_impl {
namespace {

using testing::FakeLogind;

// The id of session "c1": counter-style names map into the upper half, with the top bit set.
constexpr SessionId kC1 = 0x80000001U;

// A process that waits to be ended, for the directory to place.
class IdleProcess {
 public:
  // The child waits in pause until the destructor's SIGKILL, then is reaped so that no zombie
  // remains.
  IdleProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  IdleProcess(const IdleProcess&) = delete;
  IdleProcess& operator=(const IdleProcess&) = delete;
  ~IdleProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

PeerIdentity peer(std::uint32_t uid, const IdleProcess& process) {
  // session is left empty, so the directory must find it from the process.
  return PeerIdentity{.uid = uid, .pid = static_cast<std::uint32_t>(process.pid()), .session = std::nullopt};
}

class LogindSessionDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = FakeLogind::unavailable()) GTEST_SKIP() << *reason;
    ::chmod(homes_.path().c_str(), 0755);
    // The greeter has no fixture member, and its uid 61004 matches the greeter session.
    logind_ = FakeLogind::enter({ann_, bob_, {"greeter", 61004, 61004, homes_.path() / "greeter"}});
    for (const auto& session : sessions_) logind_->add_session(session);
  }

  static const FakeLogind::SessionRecord& record(const std::string& name) {
    // Only called with names present in sessions_.
    return *std::ranges::find(sessions_, name, &FakeLogind::SessionRecord::name);
  }

  testing::TempDir homes_;
  FakeLogind::User ann_{"ann", 61001, 61101, homes_.path() / "ann"};
  FakeLogind::User bob_{"bob", 61002, 61102, homes_.path() / "bob"};
  // Static, so record can hand out references that outlive any one fixture.
  static inline const std::vector<FakeLogind::SessionRecord> sessions_{
      {.name = "2", .uid = 61001, .seat = "seat0", .state = "active"},
      {.name = "c1", .uid = 61002, .seat = "seat0", .state = "online"},
      {.name = "5", .uid = 61001, .seat = "", .state = "active"},  // ann over ssh
      {.name = "3", .uid = 61004, .seat = "seat0", .state = "online", .session_class = "greeter"},
      {.name = "x1", .uid = 61001, .seat = "seat0", .state = "online"},  // a name logind never gives
  };
  std::unique_ptr<FakeLogind> logind_;
  LogindSessionDirectory directory_;
};

TEST_F(LogindSessionDirectoryTest, ListsSessionsWithUserStateAndHome) {
  auto listed = directory_.list_sessions();
  ASSERT_TRUE(listed) << listed.error().chain_text();
  // Sorting by id puts the counter id after the audit ids: 2, 3, 5, then kC1.
  std::ranges::sort(*listed, {}, &Session::id);
  struct Expected {
    SessionId id;
    SessionState state;
    std::uint32_t uid;
    std::uint32_t gid;
  };
  // Session x1 is absent because its name maps to no id, so it is not listed.
  const std::vector<Expected> expected{
      {2, SessionState::active, 61001, 61101},
      {3, SessionState::other, 61004, 61004},       // the greeter is nobody's desktop
      {5, SessionState::other, 61001, 61101},       // a login from elsewhere is never the console
      {kC1, SessionState::disconnected, 61002, 61102},  // logged in, but another session is in front
  };
  ASSERT_EQ(listed->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Session& session = (*listed)[i];
    EXPECT_EQ(session.id, expected[i].id);
    EXPECT_EQ(session.state, expected[i].state) << session.id;
    EXPECT_EQ(session.uid, expected[i].uid) << session.id;
    EXPECT_EQ(session.gid, expected[i].gid) << session.id;
  }
  // Index 0 is ann's session 2, and index 3 is bob's c1.
  EXPECT_EQ((*listed)[0].home, ann_.home);
  EXPECT_EQ((*listed)[3].home, bob_.home);
}

TEST_F(LogindSessionDirectoryTest, SessionsOfUsersThePasswordDatabaseDoesNotKnowAreLeftOut) {
  // Written directly into the fake tmpfs. uid 61009 is in no copied passwd file, so the count
  // stays at four.
  std::ofstream("/run/systemd/sessions/7") << "UID=61009\nUSER=stranger\nSTATE=active\nCLASS=user\nSEAT=seat0\n";
  auto listed = directory_.list_sessions();
  ASSERT_TRUE(listed) << listed.error().chain_text();
  EXPECT_EQ(listed->size(), 4u);
  EXPECT_FALSE(std::ranges::any_of(*listed, [](const Session& session) { return session.uid == 61009; }));
}

TEST_F(LogindSessionDirectoryTest, TheConsoleIsTheForegroundSessionOfSeat0) {
  EXPECT_EQ(directory_.active_console_session(), std::nullopt);  // no seat: a headless host
  logind_->set_console("2");
  EXPECT_EQ(directory_.active_console_session(), 2u);
  logind_->set_console("c1");  // the users switched
  EXPECT_EQ(directory_.active_console_session(), kC1);
}

TEST_F(LogindSessionDirectoryTest, AClientBelongsToTheSessionOfItsProcess) {
  // Makes 2 ann's graphical session, the fallback for her processes outside any session scope.
  logind_->set_display_session(ann_.uid, "2");
  IdleProcess desktop_app;
  logind_->move_into_session(desktop_app.pid(), record("2"));
  IdleProcess ssh_shell;
  logind_->move_into_session(ssh_shell.pid(), record("5"));
  IdleProcess started_by_anns_manager;
  logind_->move_into_user_manager(started_by_anns_manager.pid(), ann_.uid);
  IdleProcess started_by_bobs_manager;
  logind_->move_into_user_manager(started_by_bobs_manager.pid(), bob_.uid);
  // Stays in the test's own cgroup, below no user slice.
  IdleProcess in_no_cgroup_of_logind;

  const struct {
    const char* what;
    PeerIdentity peer;
    std::optional<SessionId> session;
    std::string failure;
  } cases[] = {
      {"desktop app", peer(61001, desktop_app), 2u, ""},
      {"ssh login of the same user", peer(61001, ssh_shell), 5u, ""},
      {"app of the user's manager", peer(61001, started_by_anns_manager),
       2u, ""},
      {"process outside logind's cgroups", peer(61001, in_no_cgroup_of_logind),
       2u, ""},
      {"user without a graphical session", peer(61002, started_by_bobs_manager),
       std::nullopt, "is in no session and its user has no graphical session"},
      {"process of another user's session", peer(61002, desktop_app),
       std::nullopt, "session 2 belongs to uid 61001, not to the client's uid 61002"},
  };
  for (const auto& entry : cases) {
    const auto session = directory_.session_of_peer(entry.peer);
    if (entry.session) {
      EXPECT_EQ(session, *entry.session) << entry.what;
    } else {
      ASSERT_FALSE(session) << entry.what;
      // Only a substring of the failure text is checked.
      EXPECT_NE(session.error().chain_text().find(entry.failure), std::string::npos)
          << entry.what << ": " << session.error().chain_text();
    }
  }
}

}  // namespace
}  // namespace qor::platform::linux_impl
