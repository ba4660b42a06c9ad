// The whole update: a test build of the agent downloads, verifies and stages a signed release
// of a throw-away installation and starts the real updater, which stops the agent, swaps the
// files, starts the service and relaunches the client. The service manager is a recording
// stand-in first on PATH; the "service stop" ends the agent by its pid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "pipe_client.h"
#include "qor/release_info.h"
#include "test_https_server.h"
#include "test_release_key.h"
#include "update_test_support.h"

namespace qor::testing {
namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "[<seconds>] message" -> "message"; the stamp must be there.
std::vector<std::string> updater_log_messages(const std::filesystem::path& log) {
  std::vector<std::string> messages;
  for (const auto& line : lines_of(read_text(log))) {
    const auto close = line.find("] ");
    const bool stamped = line.starts_with('[') && close != std::string::npos && close > 1 &&
                         line.substr(1, close - 1).find_first_not_of("0123456789") == std::string::npos;
    messages.push_back(stamped ? line.substr(close + 2) : "UNSTAMPED " + line);
  }
  return messages;
}

std::string run_and_capture(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ::pclose(pipe);
  return output;
}

class UpdateEndToEndTest : public ::testing::Test {
 protected:
  ~UpdateEndToEndTest() override {
    for (const pid_t pid : {agent_pid_, installed_client_pid_, other_client_pid_}) {
      if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  std::filesystem::path path(const std::string& relative) const { return root_.path() / relative; }

  // Stand-ins that append "<tool> <arguments>" to one journal, so the order across tools shows.
  void write_stand_ins() {
    const std::string journal = path("journal").string();
    const std::string agent_pid_file = path("agent.pid").string();
    write_text(path("bin/systemctl"),
               "#!/bin/sh\n"
               "echo \"systemctl $*\" >> '" + journal + "'\n"
               "pid=$(cat '" + agent_pid_file + "')\n"
               "case \"$1\" in\n"
               "  stop) kill -TERM \"$pid\" ;;\n"
               // A process that exited but is not yet reaped still answers kill -0: look at its state.
               "  is-active) if kill -0 \"$pid\" 2>/dev/null && ! grep -q '^State:.Z' /proc/$pid/status; then\n"
               "      echo active; else echo inactive; exit 3; fi ;;\n"
               "esac\n",
               true);
    // As a systemd service the agent starts the updater as a transient service of its own, out of
    // reach of its own stop and sandbox: the stand-in records that (without the environment it
    // passes on, which it applies) and starts the command in the background, as systemd would.
    write_text(path("bin/systemd-run"),
               "#!/bin/sh\nline=systemd-run\nfor a in \"$@\"; do case \"$a\" in --setenv=*) ;; *) line=\"$line $a\" ;; "
               "esac; done\necho \"$line\" >> '" + journal +
                   "'\nwhile [ \"$1\" != -- ]; do case \"$1\" in --setenv=*) export \"${1#--setenv=}\" ;; "
                   "--working-directory=*) cd \"${1#*=}\" ;; esac; shift; done\nshift\n"
                   "\"$@\" </dev/null >/dev/null 2>&1 &\n",
               true);
  }

  void write_session_table() {
    write_text(path("sessions.json"), "{\"console\": 1, \"sessions\": [{\"id\": 1, \"state\": \"active\", \"uid\": " +
                                          std::to_string(::getuid()) + ", \"gid\": " + std::to_string(::getgid()) +
                                          ", \"home\": \"" + path("home").string() + "\"}]}");
    // Run as root, the agent trusts only a table that root alone can change.
    std::filesystem::permissions(path("sessions.json"), std::filesystem::perms(0644),
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_directories(path("home"));
  }

  // The installed version 1 and the release tree of version 2. The installed client is a program
  // that runs until it is ended; so is a program of the same name outside the installation.
  void write_trees() {
    for (const char* client : {"install/qor_client", "elsewhere/qor_client"}) {
      std::filesystem::create_directories(path(client).parent_path());
      std::filesystem::copy_file("/bin/sleep", path(client));
    }
    std::filesystem::create_directories(path("install/agent"));
    std::filesystem::copy_file(QOR_TEST_AGENT_BINARY, path("install/agent/QOR.Agent").string(),
                               std::filesystem::copy_options::none);
    write_text(path("install/agent/VERSION"), "1.0");
    write_text(path("install/user.cfg"), "not part of any release");

    write_text(path("release/qor_client"),
               "#!/bin/sh\necho \"client relaunched uid=$(id -u) cwd=$(pwd) home=$HOME\" >> '" +
                   path("journal").string() + "'\n",
               true);
    std::filesystem::create_directories(path("release/agent"));
    // The new agent is only copied, never run here (the service start is a stand-in).
    write_text(path("release/agent/QOR.Agent"), "agent 2.0", true);
    std::filesystem::copy_file(QOR_UPDATER_BINARY, path("release/agent/qor-updater"));
    write_text(path("release/agent/VERSION"), "2.0");
  }

  void start_agent() {
    std::map<std::string, std::string> environment{
        {"PROGRAMDATA", path("data").string()},
        {"QOR_AGENT_PIPE", path("agent.sock").string()},
        {"QOR_SESSION_TABLE", path("sessions.json").string()},
        {"HOME", path("home").string()},
        {"PATH", path("bin").string() + ":" + std::getenv("PATH")},
        {"NO_COLOR", "1"},
        {"INVOCATION_ID", "0123456789abcdef0123456789abcdef"},  // as systemd sets it for a service
    };
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = path("install/agent/QOR.Agent").string();
    const std::string output = path("agent.out").string();

    agent_pid_ = ::fork();
    ASSERT_GE(agent_pid_, 0);
    if (agent_pid_ == 0) {
      std::freopen(output.c_str(), "w", stdout);
      ::dup2(::fileno(stdout), 2);
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--foreground"), nullptr};
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
    write_text(path("agent.pid"), std::to_string(agent_pid_));
    ASSERT_TRUE(wait_until([&] { return PipeClient::answers(path("agent.sock")); }, 10s))
        << read_text(path("agent.out"));
  }

  static pid_t start_program(const std::filesystem::path& program) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  bool agent_exited(std::chrono::milliseconds limit) {
    return wait_until([&] { return ::waitpid(agent_pid_, nullptr, WNOHANG) == agent_pid_; }, limit);
  }

  TempFolder root_;
  pid_t agent_pid_ = -1;
  pid_t installed_client_pid_ = -1;
  pid_t other_client_pid_ = -1;
};

TEST_F(UpdateEndToEndTest, TheAgentHandsASignedReleaseToTheUpdaterWhichSwapsAndRestarts) {
  write_stand_ins();
  write_session_table();
  write_trees();

  // The release tool packs and signs the tree with the test key.
  write_text(path("release-key.txt"), kTestReleaseSeedHex);
  const auto printed =
      run_and_capture(std::string(QOR_RELEASE_BINARY) + " '" + path("release").string() + "' '" +
                      path("release-key.txt").string() + "' '" + path("qor-2.0.zip").string() + "' 2.0");
  std::map<std::string, std::string> release;
  for (const auto& line : lines_of(printed)) {
    const auto space = line.find(' ');
    if (space != std::string::npos) release[line.substr(0, space)] = line.substr(space + 1);
  }
  ASSERT_EQ(release["public_key"], kTestReleasePublicKeyHex) << printed;

  TestHttpsServer server(QOR_TEST_UPDATE_CA_FILE);
  const std::string package = read_text(path("qor-2.0.zip"));
  server.server().Get("/releases/qor-2.0.zip", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(package, "application/zip");
  });
  server.start();

  start_agent();
  installed_client_pid_ = start_program(path("install/qor_client"));
  other_client_pid_ = start_program(path("elsewhere/qor_client"));
  ASSERT_TRUE(wait_until([&] { return !read_text(path("home/.local/share/com.qor/agent.tok")).empty(); }, 10s));
  nlohmann::json reply;
  {
    auto client = PipeClient::connect(path("agent.sock"));
    ASSERT_TRUE(client.authenticate(read_text(path("home/.local/share/com.qor/agent.tok"))));
    reply = client.request({{"id", 7},
                                       {"method", "update.apply"},
                                       {"params",
                                        {{"url", server.url("/releases/qor-2.0.zip")},
                                         {"sha256", release["sha256"]},
                                         {"sig", release["sig"]},
                                         {"version", "2.0"}}}});
  }
  ASSERT_EQ(reply.dump(), R"({"id":7,"ok":true,"result":{"accepted":true,"phase":"downloading"}})");

  // The updater stops the agent, then finishes on its own: it outlives the agent.
  ASSERT_TRUE(agent_exited(30s)) << read_text(path("agent.out"));
  const auto updater_log = path("data/QOR/logs/updater.log");
  ASSERT_TRUE(wait_until([&] { return read_text(updater_log).find("update applied successfully") != std::string::npos; },
                         30s))
      << read_text(updater_log) << read_text(path("agent.out"));

  const auto staging = path("data/QOR/update/staging").string();
  EXPECT_EQ(updater_log_messages(updater_log), (std::vector<std::string>{
                                                   "updater start: version=2.0 install=" + path("install").string() +
                                                       " staging=" + staging,
                                                   "stopping service\u2026",
                                                   "killing UI + agent + sing-box\u2026",
                                                   "swapping files\u2026",
                                                   "swapped 5 files",
                                                   "starting service\u2026",
                                                   "UI relaunched in user session",
                                                   "update applied successfully",
                                               }));

  ASSERT_TRUE(wait_until([&] { return read_text(path("journal")).find("client relaunched") != std::string::npos; }, 10s));
  auto journal = lines_of(read_text(path("journal")));
  // The number of state queries depends on how fast the agent stops; one or more.
  std::erase_if(journal, [](const std::string& line) { return line == "systemctl is-active qor-agent"; });
  EXPECT_EQ(journal, (std::vector<std::string>{
                         "systemd-run --quiet --collect --service-type=exec --property=KillMode=process "
                         "--working-directory=/tmp -- " +
                             path("data/QOR/update/qor-updater").string() + " " +
                             path("data/QOR/update/breadcrumb.json").string(),
                         "systemctl stop --no-block qor-agent",
                         "systemctl start qor-agent",
                         "client relaunched uid=" + std::to_string(::getuid()) + " cwd=" + path("install").string() +
                             " home=" + path("home").string(),
                     }));
  EXPECT_NE(read_text(path("journal")).find("systemctl is-active qor-agent"), std::string::npos);

  // The installation's own client was ended (the swap could not have replaced it otherwise); the
  // program of the same name elsewhere runs on.
  int status = 0;
  ASSERT_EQ(::waitpid(installed_client_pid_, &status, WNOHANG), installed_client_pid_);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(::waitpid(other_client_pid_, &status, WNOHANG), 0);

  EXPECT_EQ(read_text(path("install/agent/VERSION")), "2.0");
  // The installation now names its release, the version the next update must exceed.
  const auto installed = ReleaseInfo::parse(read_text(path("install/release.json")));
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->version, "2.0");
  EXPECT_EQ(read_text(path("install/agent/QOR.Agent")), "agent 2.0");
  EXPECT_EQ(read_text(path("install/qor_client")), read_text(path("release/qor_client")));
  EXPECT_EQ(read_text(path("install/agent/qor-updater")), read_text(path("release/agent/qor-updater")));
  EXPECT_EQ(read_text(path("install/user.cfg")), "not part of any release");
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_FALSE(std::filesystem::exists(path("data/QOR/update/breadcrumb.json")));
  EXPECT_TRUE(std::filesystem::exists(path("data/QOR/update/qor-updater")));
}

}  // namespace
}  // namespace qor::testing
