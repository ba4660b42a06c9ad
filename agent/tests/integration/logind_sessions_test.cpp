// The agent with its default session directory, systemd-logind, read through the real sd-login
// from records and cgroups the test makes; clients are separate processes of the session users.
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "agent_process.h"
#include "fake_logind.h"
#include "temp_dir.h"

namespace qor::testing {
namespace {

// The exact line the agent writes before closing a connection it refuses on session grounds. It is
// compared byte for byte with the client's whole output.
constexpr std::string_view kRefusal = "{\"ok\":false,\"error\":\"unauthorized: session\"}\n";
// What an admitted "version" client prints: the auth reply without an id, then the version reply
// with id 1, each ending in a newline.
constexpr std::string_view kAdmitted = "{\"ok\":true,\"result\":true}\n{\"id\":1,\"ok\":true,\"result\":{\"agent\":\"0.1.1\"}}\n";

// exit_status holds the exit code, or 128 plus the signal number when the client died from a
// signal.
struct ClientRun {
  int exit_status = -1;
  std::string output;
};

// Reads the whole file in binary so every byte is kept; a trailing newline would then fail the
// 64-hex-digit match. A missing file reads as empty.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogindSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped, not failed, when FakeLogind cannot run here, and the reason goes into
    // the skip message.
    if (const auto reason = FakeLogind::unavailable()) GTEST_SKIP() << *reason;
    ::chmod(homes_.path().c_str(), 0755);
    // Both users exist before their sessions are added: ann has a seat0 desktop and an ssh
    // session, and bob has a seat0 session that is only online.
    logind_ = FakeLogind::enter({ann_, bob_});
    for (const auto& session : {desktop_, ssh_, bobs_desktop_}) logind_->add_session(session);
    // Session 2 is made the console and ann's display session, so it is the session the tests
    // expect to be admitted and to get a token.
    logind_->set_console(desktop_.name);
    logind_->set_display_session(ann_.uid, desktop_.name);
    // An empty table name is no table: the agent asks logind.
    agent_.start({.service_mode = false, .environment = {{"QOR_SESSION_TABLE", ""}}, .wait_for_pipe = true});
  }

  // The same path the client reaches through the LOCALAPPDATA that run_client sets to the user's
  // .local/share.
  static std::filesystem::path token_file(const FakeLogind::User& user) {
    return user.home / ".local" / "share" / "com.qor" / "agent.tok";
  }

  // Runs the command-line client "version" as `user`, placed by `place` before it starts.
  ClientRun run_client(const FakeLogind::User& user, const std::function<void(pid_t)>& place) {
    // The child blocks on `go` until the parent has placed it, so the client never runs from the
    // test's own cgroup.
    int go[2];
    int output[2];
    // O_CLOEXEC keeps these pipe ends out of python3 after execve; only the descriptor dup2'd onto
    // stdout survives, since dup2 clears the flag on the copy.
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Both strings are built before fork, so the child only reads memory the parent prepared.
    const std::string pipe_variable = "QOR_AGENT_PIPE=" + agent_.pipe_path().string();
    const std::string app_data_variable = "LOCALAPPDATA=" + (user.home / ".local" / "share").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      char ready = 0;
      // If `go` closes without a byte, because the parent failed before writing, the child exits
      // with 126 instead of running unplaced.
      if (::read(go[0], &ready, 1) != 1) ::_exit(126);
      const gid_t gid = user.gid;
      // Groups, then gid, then uid, in that order: once setuid drops root the process can no
      // longer change its groups. Exit code 125 marks a failed drop.
      if (::setgroups(1, &gid) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(125);
      ::dup2(output[1], STDOUT_FILENO);
      char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(QOR_AGENT_CALL_SCRIPT),
                      const_cast<char*>("version"), nullptr};
      // A minimal environment with only the pipe path, the app data root that locates the token
      // file, and PATH, so none of the test's own environment reaches the client.
      char* envp[] = {const_cast<char*>(pipe_variable.c_str()), const_cast<char*>(app_data_variable.c_str()),
                      const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      ::execve("/usr/bin/python3", argv, envp);
      ::_exit(127);
    }
    ::close(go[0]);
    ::close(output[1]);
    // The placement happens while the child is still blocked on `go`, before it drops privileges
    // or execs.
    place(pid);
    (void)!::write(go[1], "g", 1);
    ::close(go[1]);
    ClientRun run;
    std::array<char, 4096> buffer{};
    // Reads until EOF, which comes when the client exits. The parent closed its own write end
    // above; otherwise EOF could never arrive.
    for (ssize_t got; (got = ::read(output[0], buffer.data(), buffer.size())) > 0;) run.output.append(buffer.data(), got);
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal death maps to 128 plus the signal number, so it cannot be mistaken for the 0 or 1
    // the cases expect.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
  }

  TempDir homes_;
  // ann_ and bob_ have different uids and gids, so the token file's owner shows which user it was
  // written for.
  FakeLogind::User ann_{"ann", 61001, 61101, homes_.path() / "ann"};
  FakeLogind::User bob_{"bob", 61002, 61102, homes_.path() / "bob"};
  // ann's seat0 session, made the console in SetUp.
  FakeLogind::SessionRecord desktop_{.name = "2", .uid = 61001, .seat = "seat0", .state = "active"};
  // No seat and the same user as the desktop, so only the session itself decides whether a client
  // from it is admitted.
  FakeLogind::SessionRecord ssh_{.name = "5", .uid = 61001, .seat = "", .state = "active"};
  // bob's session shares seat0 but is only "online", behind ann's active one.
  FakeLogind::SessionRecord bobs_desktop_{.name = "c1", .uid = 61002, .seat = "seat0", .state = "online"};
  // Declared before the agent, which must end before the namespace and the cgroups go.
  std::unique_ptr<FakeLogind> logind_;
  AgentProcess agent_;
};

TEST_F(LogindSessionsTest, OnlyTheForegroundDesktopSessionGetsAToken) {
  // The token is written after the agent starts, so the test polls for the file before checking
  // it.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(token_file(ann_)); })) << agent_.output();
  // Exactly 64 lowercase hex digits, with nothing after them, not even a newline.
  EXPECT_TRUE(std::regex_match(read_text(token_file(ann_)), std::regex("[0-9a-f]{64}")));
  struct stat info {};
  ASSERT_EQ(::stat(token_file(ann_).c_str(), &info), 0);
  // The file must be owned by ann, not by the user the agent runs as.
  EXPECT_EQ(info.st_uid, ann_.uid);
  const std::string log = agent_.output();
  EXPECT_NE(log.find("refresh_active_sessions: 1 active session(s)"), std::string::npos) << log;
  EXPECT_NE(log.find("token issued for session 2"), std::string::npos) << log;
  // Bob's session is behind Ann's; Ann's ssh login is no desktop and must not replace her token file.
  EXPECT_EQ(log.find("token issued for session 5"), std::string::npos) << log;
  // The same session number the next test expects in the refusal for bob's client, so bob got no
  // token under the agent's own name for his session.
  EXPECT_EQ(log.find("token issued for session 2147483649"), std::string::npos) << log;
  // Beyond the log, bob also has no token file on disk.
  EXPECT_FALSE(std::filesystem::exists(token_file(bob_)));
}

TEST_F(LogindSessionsTest, AdmitsTheConsoleSessionsClientsAndRefusesOthers) {
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(token_file(ann_)); })) << agent_.output();
  // Bob holds a token file of his own making: he must be refused before any token is looked at.
  std::filesystem::create_directories(token_file(bob_).parent_path());
  // The file has a token's shape, so a refusal cannot come from an unreadable file.
  std::ofstream(token_file(bob_)) << std::string(64, '0');

  // Each case gives the user, how the client process is placed before it runs, the exact output
  // expected and, for a refusal, a log line that must appear.
  const struct {
    const char* what;
    const FakeLogind::User& user;
    std::function<void(pid_t)> place;
    std::string_view output;
    std::string logged;
  } cases[] = {
      {"app in the desktop session", ann_, [&](pid_t pid) { logind_->move_into_session(pid, desktop_); }, kAdmitted,
       ""},
      {"app started by the user's service manager", ann_,
       [&](pid_t pid) { logind_->move_into_user_manager(pid, ann_.uid); }, kAdmitted, ""},
      {"the same user over ssh", ann_, [&](pid_t pid) { logind_->move_into_session(pid, ssh_); }, kRefusal,
       "rejecting pipe client: session=5 active_console=2"},
      {"another user's session behind the console", bob_,
       [&](pid_t pid) { logind_->move_into_session(pid, bobs_desktop_); }, kRefusal,
       "rejecting pipe client: session=2147483649 active_console=2"},
  };
  // The cases run one after another against the same agent, each with a new client process and
  // connection.
  for (const auto& entry : cases) {
    const ClientRun run = run_client(entry.user, entry.place);
    EXPECT_EQ(run.output, entry.output) << entry.what << "\n" << agent_.output();
    // The expected exit status follows from the expected output: 0 when admitted, 1 when refused.
    EXPECT_EQ(run.exit_status, entry.output == kAdmitted ? 0 : 1) << entry.what;
    // Admitted cases carry an empty log line and check no log.
    if (!entry.logged.empty()) {
      // Polled, because the agent may write the rejection line after the client has already read
      // its refusal.
      EXPECT_TRUE(eventually([&] { return agent_.output().find(entry.logged) != std::string::npos; }))
          << entry.what << "\n" << agent_.output();
    }
  }
}

}  // namespace
}  // namespace qor::testing
