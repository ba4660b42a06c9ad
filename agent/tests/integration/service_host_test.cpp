// Start-up, readiness and teardown of the real agent binary in both of its modes.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "agent_process.h"
#include "pipe_client.h"

namespace qor::testing {
namespace {

// Stands in for systemd: receives the agent's state notifications.
class NotifySocket {
 public:
  // Binds a datagram socket at `path` for the agent to send notifications to; SOCK_CLOEXEC keeps
  // this descriptor out of the agent processes the tests start afterwards.
  explicit NotifySocket(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most sizeof(sun_path) - 1 bytes leaves the last byte of the zero-initialized
    // address as the terminator.
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // After 20 seconds without a datagram, recv fails and receive() returns nullopt, so a test
    // waiting for a notification that never comes fails instead of hanging.
    timeval limit{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  ~NotifySocket() { ::close(fd_); }

  // The next notification, or nothing when none comes in time.
  std::optional<std::string> receive() {
    char buffer[4096];
    // Each recv takes one whole datagram, so a single call yields one complete notification such
    // as "READY=1\nSTATUS=running".
    const ssize_t received = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (received < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(received));
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_;
};

// The positions of `lines` in `log`, which must all be present and in this order.
void expect_in_order(const std::string& log, const std::vector<std::string>& lines) {
  // `from` moves past each match, so every line must start after the end of the previous one: for
  // log "a b" and lines {"b", "a"}, "b" is found at 2, `from` becomes 3, and "a" is not found.
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = log.find(line, from);
    // ASSERT_NE returns only from this helper; the calling test goes on but is marked failed.
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nlog:\n" << log;
    from = at + line.size();
  }
}

// Every file and folder under `root` with its kind and mode, size and modification time, to tell whether
// anything in there was touched.
std::map<std::string, std::string> tree_state(const std::filesystem::path& root) {
  std::map<std::string, std::string> state;
  // With `ec`, a missing or unreadable root ends the walk instead of throwing, and the map is left
  // empty.
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    // Equal maps mean no entry was added or removed and none changed mode, size or modification
    // time, down to nanoseconds.
    state[entry.path().string()] = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                                   std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return state;
}

// Runs `command` through the shell and returns only its standard output; `status` receives the
// exit code decoded from pclose by WEXITSTATUS.
std::string run_and_capture(const std::string& command, int& status) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  status = WEXITSTATUS(::pclose(pipe));
  return out;
}

TEST(CommandLineTest, VersionWinsAndStartsNothing) {
  int status = -1;
  // -V comes before --foreground, yet the agent must print its version and exit 0 instead of
  // starting.
  EXPECT_EQ(run_and_capture(AgentProcess::binary().string() + " -V --foreground", status), "QOR.Agent 0.1.1\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run_and_capture(AgentProcess::binary().string() + " --version", status), "QOR.Agent 0.1.1\n");
}

TEST(CommandLineTest, ServiceModeOutsideTheServiceManagerFails) {
  int status = -1;
  const std::string err =
      run_and_capture("env -u NOTIFY_SOCKET " + AgentProcess::binary().string() + " 2>&1 >/dev/null", status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("NOTIFY_SOCKET"), std::string::npos) << err;
}

TEST(ForegroundTest, StopRequestsTearDownInOrder) {
  // Each signal gets a fresh AgentProcess, so both stop paths are checked from a clean start.
  for (const int signal : {SIGINT, SIGTERM}) {
    AgentProcess agent;
    agent.start();
    EXPECT_EQ(agent.stop(signal), 0);
    expect_in_order(agent.output(), {"INFO qor_agent::service: QOR.Agent starting (foreground mode), version 0.1.1",
                                     "INFO qor_agent::ipc: ipc: listening on ",
                                     "INFO qor_agent::service: ctrl+c received in foreground mode",
                                     "INFO qor_agent::service: agent_loop: shutdown signal received",
                                     "WARN qor_agent::wfp::controller: kill-switch disengage called but was not engaged",
                                     "INFO qor_agent::service: agent_loop: clean exit"});
    // The pipe path must be gone once the agent has exited.
    EXPECT_FALSE(std::filesystem::exists(agent.pipe_path()));
  }
}

TEST(ForegroundTest, AFifoInTheUsersFolderStallsNeitherTheStartNorTheStop) {
  for (const int signal : {SIGINT, SIGTERM}) {
    AgentProcess agent;
    const auto folder = agent.token_file().parent_path();
    std::filesystem::create_directories(folder);
    // A reader that never comes: opening it for writing the usual way waits for ever.
    ASSERT_EQ(::mkfifo((folder / "agent.tok.tmp").c_str(), 0600), 0);
    agent.start();  // the pipe appears
    PipeClient client = PipeClient::connect(agent.pipe_path());
    EXPECT_TRUE(client.authenticate(agent.token()));
    EXPECT_EQ(agent.stop(signal), 0);
    EXPECT_NE(agent.output().find("agent_loop: clean exit"), std::string::npos);
  }
}

TEST(ForegroundTest, ASecondAgentLeavesTheFirstOneAndItsTokensAlone) {
  AgentProcess first;
  first.start();
  const std::string token = first.token();
  const auto data_before = tree_state(first.program_data());
  const auto home_before = tree_state(first.home());

  // Everything shared: the pipe, the data folder, the session table and so the user's home.
  AgentProcess second;
  // The second agent shares the first one's pipe, data folder and session table. wait_for_pipe is
  // false because the pipe it would wait for already belongs to the first agent.
  second.start({.environment = {{"QOR_AGENT_PIPE", first.pipe_path().string()},
                                {"PROGRAMDATA", first.program_data().string()},
                                {"QOR_SESSION_TABLE", (first.root() / "sessions.json").string()}},
                .wait_for_pipe = false});
  // A failure it stopped for: the exit status says so, for the service manager to start it again.
  EXPECT_EQ(second.wait_exit(std::chrono::seconds(10)), 1);
  const std::string log = second.output();
  EXPECT_NE(log.find("ERROR qor_agent::service: ipc loop failed: cannot create initial pipe Address already in use — "
                     "triggering service shutdown"),
            std::string::npos)
      << log;
  // The second agent must fail before it writes any token.
  EXPECT_EQ(log.find("token issued"), std::string::npos) << log;

  // Unchanged snapshots and an unchanged token show that the failed agent touched nothing of the
  // first one's on disk, and the ping shows that the first agent still serves.
  EXPECT_EQ(tree_state(first.program_data()), data_before);
  EXPECT_EQ(tree_state(first.home()), home_before);
  EXPECT_EQ(first.token(), token);
  PipeClient client = PipeClient::connect(first.pipe_path());
  EXPECT_TRUE(client.authenticate(token));
  EXPECT_EQ(client.request({{"method", "ping"}})["result"], "pong");
}

TEST(ForegroundTest, LogFilterComesFromTheEnvironment) {
  AgentProcess agent;
  // The filter sets "warn" as the default level and raises only the qor_agent::auth target to
  // debug.
  agent.start({.environment = {{"QOR_LOG", "warn,qor_agent::auth=debug"}}});
  ASSERT_EQ(agent.stop(SIGINT), 0);
  const std::string log = agent.output();
  EXPECT_NE(log.find("DEBUG qor_agent::auth: refresh_active_sessions: 1 active session(s)"), std::string::npos) << log;
  // Under the warn default, no INFO line of the service target may appear.
  EXPECT_EQ(log.find("INFO qor_agent::service"), std::string::npos) << log;
  // Each line: RFC 3339 UTC time with microseconds, level right-aligned in five columns, target.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  WARN qor_agent::wfp::controller: )",
                      std::regex::multiline)))
      << log;
}

// Members are initialized in declaration order: agent_ must exist before notify_ uses
// agent_.root(), and notify_ before options_ reads its path. They are destroyed in reverse order,
// so the socket closes before agent_ is torn down.
class ServiceModeTest : public ::testing::Test {
 protected:
  AgentProcess agent_;
  NotifySocket notify_{agent_.root() / "notify.sock"};
  // wait_for_pipe is false because in these tests readiness is read from the notify socket.
  AgentProcess::Options options_{.service_mode = true,
                                 .environment = {{"NOTIFY_SOCKET", notify_.path().string()}},
                                 .wait_for_pipe = false};
};

TEST_F(ServiceModeTest, ReportsReadyOnlyOnceThePipeExistsAndStopsOnTerminate) {
  agent_.start(options_);
  // The order is fixed: "starting" first, then READY together with "running" in one datagram.
  EXPECT_EQ(notify_.receive(), "STATUS=starting");
  EXPECT_EQ(notify_.receive(), "READY=1\nSTATUS=running");
  // Whoever hears READY can connect at once.
  PipeClient client = PipeClient::connect(agent_.pipe_path());
  EXPECT_TRUE(client.authenticate(agent_.token()));

  EXPECT_EQ(agent_.stop(SIGTERM), 0);
  EXPECT_EQ(notify_.receive(), "STOPPING=1\nSTATUS=stopped");
  expect_in_order(agent_.service_log(), {"QOR.Agent starting (service mode), version 0.1.1",
                                         "ipc: listening on ",
                                         "ipc pipe ready, flipping SCM to RUNNING",
                                         "service: stop/shutdown control received",
                                         "agent_loop: shutdown signal received",
                                         "kill-switch disengage called but was not engaged",
                                         "agent_loop: clean exit"});
  // Service mode writes daily files only, named after the UTC date.
  const auto logs = agent_.program_data() / "QOR" / "logs";
  // Whichever entry the iterator yields first must carry the daily name.
  const auto first = std::filesystem::directory_iterator(logs)->path().filename().string();
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(agent\.log\.\d{4}-\d\d-\d\d)"))) << first;
  // With nothing on output(), service mode logs only to its files.
  EXPECT_EQ(agent_.output(), "");
}

TEST_F(ServiceModeTest, APipeOwnedByAnotherProcessStopsTheStartWithoutReady) {
  AgentProcess owner;
  owner.start();
  // The service agent is pointed at the pipe the foreground owner already holds.
  options_.environment["QOR_AGENT_PIPE"] = owner.pipe_path().string();
  agent_.start(options_);
  EXPECT_EQ(notify_.receive(), "STATUS=starting");
  // STOPPING follows "starting" directly: the agent never sends READY.
  EXPECT_EQ(notify_.receive(), "STOPPING=1\nSTATUS=stopped");
  EXPECT_EQ(agent_.wait_exit(std::chrono::seconds(10)), 1);
  expect_in_order(agent_.service_log(),
                  {"ERROR qor_agent::service: ipc loop failed: cannot create initial pipe Address already in use — "
                   "triggering service shutdown",
                   "ERROR qor_agent::service: ipc loop exited before pipe was ready"});
  // The teardown runs on the runtime meanwhile, so its lines may come before or after the last one.
  EXPECT_NE(agent_.service_log().find("agent_loop: clean exit"), std::string::npos);
  // The owner keeps its pipe.
  EXPECT_TRUE(PipeClient::connect(owner.pipe_path()).authenticate(owner.token()));
}

TEST_F(ServiceModeTest, TenThousandRefusedConnectionsLeaveTheLogFolderSmall) {
  agent_.start(options_);
  ASSERT_EQ(notify_.receive(), "STATUS=starting");
  ASSERT_EQ(notify_.receive(), "READY=1\nSTATUS=running");
  // Somebody else is at the console: every connection of this user is refused.
  const std::string own = "{\"id\": 1, \"state\": \"active\", \"uid\": " + std::to_string(::getuid()) +
                          ", \"gid\": 0, \"home\": \"" + agent_.home().string() + "\"}";
  // The table lists this user's session 1 next to another active session of uid 4242.
  agent_.write_session_table(2, "[" + own + ", {\"id\": 2, \"state\": \"active\", \"uid\": 4242, \"gid\": 0, \"home\": \"/\"}]");
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 10'000; ++i) {
    // Every connection must get exactly this refusal line; `<< i` reports which attempt broke.
    ASSERT_EQ(PipeClient::connect(agent_.pipe_path()).read_all(), "{\"ok\":false,\"error\":\"unauthorized: session\"}\n") << i;
  }
  // The duration is truncated to whole minutes, so 2 min 59 s counts as 2.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - started);
  EXPECT_EQ(agent_.stop(SIGTERM), 0);

  std::uintmax_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(agent_.program_data() / "QOR" / "logs")) {
    total += entry.file_size();
  }
  // All daily log files together must stay below 16 KiB after the 10,000 refusals.
  EXPECT_LT(total, 16u * 1024u) << agent_.service_log();
  // One refusal a minute is logged, the first of them at once.
  const std::string log = agent_.service_log();
  std::size_t logged = 0;
  // Searching again from at + 1 counts each occurrence exactly once.
  for (auto at = log.find("rejecting pipe client"); at != std::string::npos; at = log.find("rejecting pipe client", at + 1)) {
    ++logged;
  }
  EXPECT_GE(logged, 1u);
  // The bound is the first, immediate refusal plus one per whole minute: a run of 2 min 59 s
  // allows at most 3 logged lines.
  EXPECT_LE(logged, 1u + static_cast<std::size_t>(minutes.count()));
}

}  // namespace
}  // namespace qor::testing
