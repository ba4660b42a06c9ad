// connect, disconnect, state and logs over the real pipe, with the real agent running the fake
// tunnel program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "agent_process.h"
#include "pipe_client.h"

namespace qor::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The exact refusal a connect gets while a tunnel is connected or still starting; two tests
// compare whole replies against it, so any change to the agent's wording must be made here too.
constexpr std::string_view kAlreadyConnected = "already connected/connecting \u2014 call disconnect first";

// Streams the file through rdbuf until end of file, which also works for /proc files that report a
// size of zero; a file that cannot be opened yields an empty string rather than an error, and
// callers rely on that for processes that are already gone.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True while `pid` exists and is not a zombie.
bool process_running(pid_t pid) {
  // The state letter sits two characters after the last ')', because the command name in
  // parentheses may itself hold spaces or ')'. For "1234 (fake-singbox) S 1 ...", the 'S' is two
  // past the ')'. An empty read for a vanished pid has no ')' and gives false.
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto state_at = stat.rfind(')');
  return state_at != std::string::npos && state_at + 2 < stat.size() && stat[state_at + 2] != 'Z' &&
         stat[state_at + 2] != 'X';
}

// The tunnel programs the agent runs now: its live children named like the fake.
std::vector<pid_t> tunnel_processes(pid_t agent) {
  std::vector<pid_t> found;
  std::error_code ec;
  // Each thread of the agent keeps its own children list, so every task is scanned; `ec` keeps a
  // vanished agent from throwing and simply leaves the loop with no entries.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(agent) + "/task", ec)) {
    std::istringstream children(read_text(task.path() / "children"));
    // The children file holds space-separated pids; extraction stops at the end of the text.
    for (pid_t child = 0; children >> child;) {
      const std::string name = read_text("/proc/" + std::to_string(child) + "/comm");
      // The comm text ends in a newline, hence the prefix match rather than equality; a child that
      // has exited but is not yet reaped is left out by process_running.
      if (name.starts_with("fake-singbox") && process_running(child)) found.push_back(child);
    }
  }
  return found;
}

class TunnelLifecycleTest : public ::testing::Test {
 protected:
  // Each test starts with its own fresh agent in non-service mode. Tests that need other
  // environment variables stop it and call start_agent again.
  void SetUp() override { start_agent({}); }

  // try_emplace keeps any QOR_SINGBOX_EXE the test passed and adds the fake only when none was
  // given.
  void start_agent(std::map<std::string, std::string> environment) {
    environment.try_emplace("QOR_SINGBOX_EXE", QOR_FAKE_SINGBOX);
    agent_.start(AgentProcess::Options{.service_mode = false, .environment = environment, .wait_for_pipe = true});
  }

  // Opens a new authenticated connection. A failed authentication is recorded as a test failure,
  // but the connection is still returned.
  PipeClient client() {
    PipeClient client = PipeClient::connect(agent_.pipe_path());
    EXPECT_TRUE(client.authenticate(agent_.token()));
    return client;
  }

  // Each call opens its own connection, so pollers on other threads and clients still waiting for
  // a reply never share a stream. Null params leave the "params" key out of the request
  // altogether.
  json call(const std::string& method, json params = nullptr) {
    PipeClient connection = client();
    json request{{"method", method}};
    if (!params.is_null()) request["params"] = std::move(params);
    return connection.request(request);
  }

  // A profile the fake runs; `fake` steers it. The pid file tells the test which process it is.
  json profile(json fake = json::object()) {
    // Overwrites any pid_file given in `fake`, so every profile makes the fake write its pid where
    // tunnel_pid reads it.
    fake["pid_file"] = pid_file().string();
    return json{{"inbounds", json::array({{{"type", "tun"}, {"interface_name", "qor-tun-0a1b2c"}}})},
                {"fake_singbox", std::move(fake)}};
  }
  std::filesystem::path pid_file() const { return agent_.root() / "fake.pid"; }
  // Only valid after a successful start: before the fake writes the file, read_text is empty and
  // std::stoi throws.
  pid_t tunnel_pid() const { return static_cast<pid_t>(std::stoi(read_text(pid_file()))); }

  json connect(json fake = json::object()) { return call("connect", {{"profile", profile(std::move(fake))}}); }

  // `tail` is passed through as any JSON value so that tests can send non-integers; the reply's
  // result.lines array is returned unchanged.
  json log_lines(json tail) { return call("logs", {{"tail", std::move(tail)}})["result"]["lines"]; }

  AgentProcess agent_;
};

TEST_F(TunnelLifecycleTest, ConnectStateLogsDisconnect) {
  // The fake prints one line to each stream, and the logs request should show them with "[out]"
  // and "[err]" prefixes.
  const json chatty = profile({{"stdout", {"hello from out"}}, {"stderr", {"hello from err"}}});
  const json connected = call("connect", {{"profile", chatty}});
  ASSERT_TRUE(connected["ok"]) << connected;
  const std::string hash = connected["result"]["profile_hash"];
  EXPECT_EQ(hash.size(), 64u);

  // Right after connecting, uptime_s is 0 and the state reply carries the same profile hash that
  // connect returned.
  EXPECT_EQ(call("state")["result"],
            (json{{"kill_switch_engaged", false}, {"profile_hash", hash}, {"state", "connected"}, {"uptime_s", 0}}));
  const pid_t pid = tunnel_pid();
  EXPECT_TRUE(process_running(pid));
  // Standard input, output and error only: nothing else of the agent's is handed down.
  const auto descriptors = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
  EXPECT_EQ(std::distance(begin(descriptors), end(descriptors)), 3);
  // The agent writes the profile pretty-printed with a two-space indent, so the file matches
  // dump(2) byte for byte.
  EXPECT_EQ(read_text(agent_.program_data() / "QOR" / "runtime" / "config.json"), chatty.dump(2));

  // Lines reach the log ring asynchronously, so the test waits until both have arrived before it
  // compares them.
  EXPECT_TRUE(eventually([&] { return log_lines(2).size() == 2; }));
  // The two streams are read side by side, so their lines may interleave either way.
  std::vector<std::string> tail = log_lines(2);
  std::sort(tail.begin(), tail.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"[err] hello from err", "[out] hello from out"}));

  // The outer ok is for the request and result.ok is for the stop. The process is checked right
  // after the reply with no waiting, so the stop must be complete when disconnect answers.
  EXPECT_EQ(call("disconnect"), (json{{"ok", true}, {"result", {{"ok", true}}}}));
  EXPECT_FALSE(process_running(pid));
  EXPECT_EQ(call("state")["result"], (json{{"kill_switch_engaged", false}, {"state", "idle"}}));
  // A disconnect from idle is accepted but answers noop. Compare the failed case below, which
  // answers ok.
  EXPECT_EQ(call("disconnect")["result"], (json{{"noop", true}}));
  EXPECT_NE(agent_.output().find("stopping sing-box pid=" + std::to_string(pid)), std::string::npos);
}

TEST_F(TunnelLifecycleTest, StartFailureQuotesTheOutputOfTheFailedProgram) {
  const auto started = std::chrono::steady_clock::now();
  // exit_after_ms 0 makes the fake print its lines and exit at once with code 3, well inside the
  // start-up window.
  const json failed = connect({{"exit_after_ms", 0}, {"exit_code", 3}, {"stdout", {"to out"}}, {"stderr", {"to err"}}});
  // Reported once the program has exited, not after the whole start-up window.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 650ms);

  ASSERT_FALSE(failed["ok"]) << failed;
  const std::string reason = failed["error"];
  // rfind(..., 0) == 0 tests for a prefix: the reason starts with the exit status, and the
  // captured lines follow, one per line.
  EXPECT_EQ(reason.rfind("sing-box exited at startup (status=exit code: 3); logs:\n", 0), 0u) << reason;
  EXPECT_NE(reason.find("\n[out] to out"), std::string::npos) << reason;
  EXPECT_NE(reason.find("\n[err] to err"), std::string::npos) << reason;
  // The failed state keeps the connect error word for word as its reason.
  EXPECT_EQ(call("state")["result"], (json{{"kill_switch_engaged", false}, {"reason", reason}, {"state", "failed"}}));

  // 200 is the ring's capacity (see RingKeepsTheLatest200Lines), so this asks for every kept line.
  const json lines = log_lines(200);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[out] to out"), lines.end()) << lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[err] to err"), lines.end()) << lines;

  // A connect after a failed one needs no disconnect first.
  EXPECT_TRUE(connect()["ok"]);
  EXPECT_TRUE(call("disconnect")["ok"]);
}

TEST_F(TunnelLifecycleTest, NullProfileIsWrittenAndRejectedByTheProgram) {
  // A null profile is not refused up front: it is written as "null", and the fake refuses it by
  // exiting with status 1.
  const json failed = call("connect", {{"profile", nullptr}});
  ASSERT_FALSE(failed["ok"]) << failed;
  EXPECT_EQ(failed["error"].get<std::string>().rfind("sing-box exited at startup (status=exit code: 1); logs:\n", 0),
            0u);
  EXPECT_EQ(read_text(agent_.program_data() / "QOR" / "runtime" / "config.json"), "null");
  EXPECT_EQ(call("state")["result"]["state"], "failed");
  // From failed, disconnect answers ok, not noop, so the failed state is left.
  EXPECT_EQ(call("disconnect")["result"], (json{{"ok", true}}));

  // No params, an empty object, a misspelt key and an array all lack params.profile, and each gets
  // the same error on its own connection.
  for (const json& params : {json(nullptr), json::object(), json{{"profil", 1}}, json::array({1})}) {
    PipeClient connection = client();
    json request{{"method", "connect"}};
    if (!params.is_null()) request["params"] = params;
    EXPECT_EQ(connection.request(request)["error"], "missing params.profile") << params;
  }
}

TEST_F(TunnelLifecycleTest, AProfileThatReachesBeyondTheTunnelFolderIsRefusedBeforeAnythingRuns) {
  const auto runtime = agent_.program_data() / "QOR" / "runtime";
  json reaching = profile();
  // Points log.output outside the tunnel folder; the whole connect must be refused before anything
  // is written or started.
  reaching["log"] = {{"output", "/root/.profile"}};
  const json refused = call("connect", {{"profile", reaching}});
  const std::string reason = "profile refused: log.output names \"/root/.profile\", outside the tunnel folder " +
                             (runtime / "tunnel").string();
  EXPECT_EQ(refused, (json{{"ok", false}, {"error", reason}}));
  EXPECT_EQ(call("state")["result"], (json{{"kill_switch_engaged", false}, {"reason", reason}, {"state", "failed"}}));
  // No config file and no pid file: neither the write nor the start was attempted.
  EXPECT_FALSE(std::filesystem::exists(runtime / "config.json"));
  EXPECT_FALSE(std::filesystem::exists(pid_file()));

  // A cache file is harmless in the tunnel folder: it goes there, whatever the profile said.
  json cached = profile();
  // Unlike log.output, a cache_file path outside the folder is rewritten rather than refused.
  cached["experimental"] = {{"cache_file", {{"enabled", true}, {"path", "/etc/cron.d/qor"}}}};
  ASSERT_TRUE(call("connect", {{"profile", cached}})["ok"]);
  EXPECT_EQ(json::parse(read_text(runtime / "config.json"))["experimental"]["cache_file"]["path"],
            (runtime / "tunnel" / "cache.db").string());
  EXPECT_TRUE(call("disconnect")["ok"]);
}

TEST_F(TunnelLifecycleTest, SecondConnectWhileConnectedChangesNothing) {
  ASSERT_TRUE(connect()["ok"]);
  const pid_t pid = tunnel_pid();
  const json state = call("state")["result"];

  // Different fake settings make no difference: the refusal comes before the profile is used.
  const json again = connect({{"stdout", {"other"}}});
  EXPECT_EQ(again, (json{{"ok", false}, {"error", kAlreadyConnected}}));
  EXPECT_TRUE(process_running(pid));
  // The pid file was not rewritten, so no second fake ever started.
  EXPECT_EQ(tunnel_pid(), pid);
  EXPECT_EQ(call("state")["result"]["profile_hash"], state["profile_hash"]);
  EXPECT_TRUE(call("disconnect")["ok"]);
}

TEST_F(TunnelLifecycleTest, RingKeepsTheLatest200Lines) {
  ASSERT_TRUE(connect({{"print_lines", 201}})["ok"]);
  // Waits until the newest kept line is the last one printed, so the whole burst has been read.
  ASSERT_TRUE(eventually([&] { return log_lines(1) == json{"[out] line 201"}; }));

  const json all = log_lines(500);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front(), "[out] line 2");  // the 201st line evicted the first
  EXPECT_EQ(all.back(), "[out] line 201");
  // A tail of 0 returns an empty array rather than the whole ring.
  EXPECT_EQ(log_lines(0), json::array());
  // A float, a negative number, a string or null is not an error: each returns all 200 lines.
  for (const json& tail : {json(5.0), json(-1), json("5"), json(nullptr)}) {
    EXPECT_EQ(log_lines(tail).size(), 200u) << tail;
  }
  EXPECT_TRUE(call("disconnect")["ok"]);
}

TEST_F(TunnelLifecycleTest, StateAnswersConnectingAtOnceDuringTheStart) {
  PipeClient connecting = client();
  // Only sent, not answered: the reply is read at the end, so the start is still in flight while
  // the other calls run.
  connecting.send_line(json{{"method", "connect"}, {"params", {{"profile", profile()}}}}.dump());
  // The start takes at least the 700 ms start-up window; meanwhile "state" is not held up by it.
  ASSERT_TRUE(eventually([&] { return call("state")["result"]["state"] == "connecting"; }, 600ms));
  const auto asked = std::chrono::steady_clock::now();
  // While connecting, the profile hash is empty and there is no uptime.
  EXPECT_EQ(call("state")["result"],
            (json{{"kill_switch_engaged", false}, {"profile_hash", ""}, {"state", "connecting"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 300ms);

  // A disconnect now waits for the start and then stops what it started.
  EXPECT_EQ(call("disconnect")["result"], (json{{"ok", true}}));
  // The connect reply comes only once the start has finished, and it reports ok even though the
  // waiting disconnect then stopped the tunnel.
  const auto reply = connecting.read_line();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(json::parse(*reply)["ok"]) << *reply;
  // The pid file still names the process this start launched, which the disconnect has ended.
  EXPECT_FALSE(process_running(tunnel_pid()));
}

TEST_F(TunnelLifecycleTest, DeathAfterStartTurnsStateToFailed) {
  // The fake lives through the start-up window, so connect succeeds, then exits with code 7 about
  // 1.2 s in.
  ASSERT_TRUE(connect({{"exit_after_ms", 1200}, {"exit_code", 7}})["ok"]);
  EXPECT_EQ(call("state")["result"]["state"], "connected");

  const std::string reason = "sing-box exited unexpectedly (status=exit code: 7)";
  // The agent notices the exit on its own, with no request from the test; 5 s allows for that.
  EXPECT_TRUE(eventually([&] { return call("state")["result"]["state"] == "failed"; }, 5s));
  EXPECT_EQ(call("state")["result"], (json{{"kill_switch_engaged", false}, {"reason", reason}, {"state", "failed"}}));
  EXPECT_NE(agent_.output().find(reason), std::string::npos);

  // A fresh connect is accepted right away, and the next disconnect stops the new tunnel.
  ASSERT_TRUE(connect()["ok"]);
  const pid_t second = tunnel_pid();
  EXPECT_EQ(call("disconnect")["result"], (json{{"ok", true}}));
  EXPECT_FALSE(process_running(second));

  // The same from failed straight to disconnect.
  ASSERT_TRUE(connect({{"abort", true}, {"exit_after_ms", 1000}})["ok"]);
  EXPECT_TRUE(eventually([&] { return call("state")["result"]["state"] == "failed"; }, 5s));
  EXPECT_EQ(call("state")["result"]["reason"], "sing-box exited unexpectedly (status=signal: 6 (ABRT))");
  // A disconnect from failed answers ok and returns the state to idle.
  EXPECT_EQ(call("disconnect")["result"], (json{{"ok", true}}));
  EXPECT_EQ(call("state")["result"]["state"], "idle");
}

TEST_F(TunnelLifecycleTest, StopKillsAProgramThatIgnoresTermination) {
  // The fake ignores SIGTERM, so only the forced kill after the grace period can end it.
  ASSERT_TRUE(connect({{"ignore_sigterm", true}})["ok"]);
  const pid_t pid = tunnel_pid();

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(call("disconnect")["result"], (json{{"ok", true}}));
  const auto took = std::chrono::steady_clock::now() - asked;
  // At least the 5 s grace period before the kill, with up to 3 s of slack for the kill and the
  // reply.
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 8s);
  EXPECT_FALSE(process_running(pid));
  EXPECT_NE(agent_.output().find("sing-box did not exit within 5s, force-killing"), std::string::npos);
}

TEST_F(TunnelLifecycleTest, StateNeverContradictsTheTunnelWhileOperationsOverlap) {
  // SIGTERM is ignored so that the disconnect below lasts the full 5 s, which leaves a wide window
  // for overlapping requests.
  ASSERT_TRUE(connect({{"ignore_sigterm", true}})["ok"]);
  const pid_t first = tunnel_pid();

  // A disconnect that takes the whole grace period, and a connect that arrives meanwhile.
  PipeClient disconnecting = client();
  disconnecting.send_line(R"({"method":"disconnect"})");
  // The connect is sent only once the disconnect is visibly underway, so it queues behind it.
  ASSERT_TRUE(eventually([&] { return call("state")["result"]["state"] == "disconnecting"; }, 2s));
  PipeClient connecting = client();
  connecting.send_line(json{{"method", "connect"}, {"params", {{"profile", profile()}}}}.dump());

  // Clients polling "state" meanwhile: idle or failed only when no tunnel runs before and after the
  // answer, connected only once the old tunnel is gone.
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  // Three pollers write here, so every push is made under contradictions_mutex.
  std::vector<std::string> contradictions;
  std::mutex contradictions_mutex;
  std::vector<std::jthread> pollers;
  for (int i = 0; i < 3; ++i) {
    pollers.emplace_back([&] {
      PipeClient poller = client();
      while (!done.load()) {
        // The tunnel's presence is sampled both before and after the request, because a tunnel may
        // start or stop while the request is answered; idle or failed contradicts only when a
        // tunnel ran on both sides.
        const bool ran_before = !tunnel_processes(agent_.pid()).empty();
        const bool first_before = process_running(first);
        const std::string state = poller.request(json{{"method", "state"}})["result"]["state"];
        const bool ran_after = !tunnel_processes(agent_.pid()).empty();
        ++polls;
        const bool quiet = state == "idle" || state == "failed";
        // "connected" while the first tunnel was still alive before the request would mean the new
        // state was reported before the old tunnel was gone.
        if ((quiet && ran_before && ran_after) || (state == "connected" && first_before)) {
          std::lock_guard lock(contradictions_mutex);
          contradictions.push_back(state);
        }
      }
    });
  }

  // The disconnect takes at least the 5 s grace period; both replies have 10 s.
  const auto disconnected = disconnecting.read_line(10s);
  const auto connected = connecting.read_line(10s);
  done = true;
  // Clearing the vector joins the jthreads, so no poller still writes to contradictions when it is
  // read.
  pollers.clear();
  ASSERT_TRUE(disconnected && connected);
  EXPECT_EQ(json::parse(*disconnected), (json{{"ok", true}, {"result", {{"ok", true}}}}));
  EXPECT_TRUE(json::parse(*connected)["ok"]) << *connected;
  // More than 10 polls shows the overlap was actually sampled, not passed with no checks.
  EXPECT_GT(polls.load(), 10);
  EXPECT_EQ(contradictions, std::vector<std::string>{});

  // The connect came last, so its tunnel runs and the state says so; one more connect is refused.
  EXPECT_FALSE(process_running(first));
  // Exactly one tunnel runs, and it is the one the pid file names.
  EXPECT_EQ(tunnel_processes(agent_.pid()), std::vector<pid_t>{tunnel_pid()});
  EXPECT_EQ(call("state")["result"]["state"], "connected");
  EXPECT_EQ(connect(), (json{{"ok", false}, {"error", kAlreadyConnected}}));
  EXPECT_EQ(call("state")["result"]["state"], "connected");
  EXPECT_TRUE(call("disconnect")["ok"]);
}

TEST_F(TunnelLifecycleTest, KilledAgentLeavesNoTunnelBehind) {
  ASSERT_TRUE(connect()["ok"]);
  const pid_t pid = tunnel_pid();
  ASSERT_TRUE(process_running(pid));
  // SIGKILL gives the agent no chance to stop the tunnel itself, yet the child must still end.
  agent_.stop(SIGKILL);
  EXPECT_TRUE(eventually([&] { return !process_running(pid); }, 5s));
}

TEST_F(TunnelLifecycleTest, InterruptStopsTheTunnelBeforeExit) {
  ASSERT_TRUE(connect()["ok"]);
  const pid_t pid = tunnel_pid();
  // On SIGINT the agent stops the tunnel and exits with status 0.
  EXPECT_EQ(agent_.stop(SIGINT), 0);
  EXPECT_FALSE(process_running(pid));
  const std::string log = agent_.output();
  const auto stopping = log.find("stopping sing-box pid=");
  // The log shows the shutdown, then the stop, then the exit, in that order.
  EXPECT_LT(log.find("agent_loop: shutdown signal received"), stopping);
  EXPECT_LT(stopping, log.find("agent_loop: clean exit"));
}

TEST_F(TunnelLifecycleTest, MissingProgramIsReportedWithTheSearchedPlaces) {
  agent_.stop(SIGKILL);
  // The override names a missing file and ProgramFiles points at the test root, so every search
  // place fails.
  start_agent({{"QOR_SINGBOX_EXE", (agent_.root() / "nowhere").string()}, {"ProgramFiles", agent_.root().string()}});
  const json failed = connect();
  // The error lists the variable name, then the path next to the agent binary, then the one under
  // ProgramFiles/QOR/bin, in that order.
  const std::string expected = "sing-box.exe not found; searched: QOR_SINGBOX_EXE, [\"" +
                               (AgentProcess::binary().parent_path() / "sing-box").string() + "\", \"" +
                               (agent_.root() / "QOR" / "bin" / "sing-box").string() + "\"]";
  EXPECT_EQ(failed, (json{{"ok", false}, {"error", expected}}));
}

TEST_F(TunnelLifecycleTest, ProgramThatCannotBeStartedIsReportedWithTheSystemReason) {
  agent_.stop(SIGKILL);
  const auto not_executable = agent_.root() / "sing-box";
  // An ordinary file with only owner read and write, so the start is denied with no execute
  // permission.
  std::ofstream(not_executable) << "not a program\n";
  std::filesystem::permissions(not_executable,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  start_agent({{"QOR_SINGBOX_EXE", not_executable.string()}});

  EXPECT_EQ(connect(), (json{{"ok", false}, {"error", "Command::spawn(sing-box.exe): Permission denied"}}));
  // The configuration was written before the start was tried, and stays.
  EXPECT_TRUE(std::filesystem::exists(agent_.program_data() / "QOR" / "runtime" / "config.json"));
  EXPECT_EQ(call("state")["result"]["state"], "failed");
}

TEST_F(TunnelLifecycleTest, TunnelRunsWithTheTunnelGroupWhenRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root may start the tunnel with another group";
  agent_.stop(SIGKILL);
  start_agent({{"QOR_TUNNEL_GID", "4242"}});
  ASSERT_TRUE(connect()["ok"]);
  const pid_t pid = tunnel_pid();
  const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  // Matches the real, effective and saved group ids, plus the start of the filesystem one.
  EXPECT_NE(status.find("\nGid:\t4242\t4242\t4242"), std::string::npos) << status;
  // The change of group keeps the program tied to the agent's life.
  agent_.stop(SIGKILL);
  EXPECT_TRUE(eventually([&] { return !process_running(pid); }, 5s));
}

// The fields of /proc/PID/status, by name.
std::map<std::string, std::string> process_status(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

// Owner uid, group gid and the permission bits of one path, compared as a whole.
struct FileAccess {
  unsigned owner, group, mode;
  bool operator==(const FileAccess&) const = default;
};
// The mode is printed in octal so that failure messages match the octal literals in the tests.
std::ostream& operator<<(std::ostream& out, const FileAccess& a) {
  return out << a.owner << ":" << a.group << " " << std::oct << a.mode << std::dec;
}
// lstat reports a symlink itself rather than its target. `info` is zero-initialized and the result
// of lstat is not checked, so a path that cannot be read gives 0:0 0.
FileAccess access_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

TEST_F(TunnelLifecycleTest, AsRootTheTunnelRunsAsItsOwnUserWithTheNetworkCapabilitiesAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root may start the tunnel as another user";
  agent_.stop(SIGKILL);
  // A copy the tunnel user may run wherever the build folder is.
  const auto program = agent_.root() / "fake-singbox";
  // A copy in the test root, so the tunnel user can run it wherever the build folder is.
  std::filesystem::copy_file(QOR_FAKE_SINGBOX, program);
  start_agent({{"QOR_TUNNEL_UID", "4243"}, {"QOR_TUNNEL_GID", "4242"}, {"QOR_SINGBOX_EXE", program.string()}});

  // Its own folder is the one place it may write.
  const auto data = agent_.program_data() / "QOR";
  const auto tunnel_folder = data / "runtime" / "tunnel";
  json tunnel = profile();
  // The pid file goes inside the tunnel folder, because that is where the tunnel user is allowed
  // to write.
  tunnel["fake_singbox"]["pid_file"] = (tunnel_folder / "fake.pid").string();
  const json connected = call("connect", {{"profile", tunnel}});
  ASSERT_TRUE(connected["ok"]) << connected << agent_.output();
  const pid_t pid = static_cast<pid_t>(std::stoi(read_text(tunnel_folder / "fake.pid")));

  auto status = process_status(pid);
  EXPECT_EQ(status["Uid"], "4243\t4243\t4243\t4243");
  EXPECT_EQ(status["Gid"], "4242\t4242\t4242\t4242");
  // An empty Groups field: no supplementary groups are kept from the agent.
  EXPECT_EQ(status["Groups"], "");
  // CAP_NET_BIND_SERVICE (10), CAP_NET_ADMIN (12), CAP_NET_RAW (13), in every set, and no more.
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) EXPECT_EQ(status[set], "0000000000003400") << set;
  EXPECT_EQ(status["NoNewPrivs"], "1");

  // The tunnel folder belongs to the tunnel user alone. The config file, the runtime folder and
  // the data folder stay owned by root, with group access limited to reading or traversal.
  EXPECT_EQ(access_of(tunnel_folder), (FileAccess{4243, 4242, 0700}));
  EXPECT_EQ(access_of(data / "runtime" / "config.json"), (FileAccess{0, 4242, 0640}));
  EXPECT_EQ(access_of(data / "runtime"), (FileAccess{0, 4242, 0710}));
  EXPECT_EQ(access_of(data), (FileAccess{0, 4242, 0710}));

  // Killing the agent still ends the program: the change of user keeps it tied to the agent's life.
  agent_.stop(SIGKILL);
  EXPECT_TRUE(eventually([&] { return !process_running(pid); }, 5s));
}

TEST_F(TunnelLifecycleTest, AnUnusableTunnelUserStartsNoTunnel) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the tunnel user applies to a root agent only";
  agent_.stop(SIGKILL);
  // An empty uid is refused by name before any start.
  start_agent({{"QOR_TUNNEL_UID", ""}, {"QOR_TUNNEL_GID", "4242"}});
  EXPECT_EQ(connect(), (json{{"ok", false}, {"error", "QOR_TUNNEL_UID is not a user id: \"\""}}));
  // No pid file: the fake was never run.
  EXPECT_FALSE(std::filesystem::exists(pid_file()));
}

}  // namespace
}  // namespace qor::testing
