// QOR.Agent.exe over the real named pipe, with the fake tunnel program, on the system that runs
// the tests (Wine in CI).
#include <windows.h>
// After windows.h, whose definitions these need.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <thread>

#include "folder_rights.h"
#include "qor/platform/pipe_connection.h"
#include "win_test_support.h"

namespace qor::windows_testing {
namespace {

using nlohmann::json;

// The agent in the foreground with its data folder and output below `root`, the kill switch in memory.
std::unique_ptr<Program> start_agent_in(const std::filesystem::path& root, const std::wstring& pipe,
                                        const std::string& output_name) {
  // The environment redirects the agent. PROGRAMDATA roots its data folder under the temp root,
  // and the private pipe name keeps agents apart. The fake tunnel program replaces the real one,
  // and the memory filter engine keeps the kill switch in memory. NO_COLOR keeps the captured
  // output plain for substring checks.
  return std::make_unique<Program>(
      QOR_AGENT_EXE, std::vector<std::wstring>{L"--foreground"},
      std::map<std::wstring, std::wstring>{{L"PROGRAMDATA", (root / "ProgramData").wstring()},
                                           {L"QOR_AGENT_PIPE", pipe},
                                           {L"QOR_SINGBOX_EXE", QOR_FAKE_SINGBOX_EXE},
                                           {L"QOR_FILTER_ENGINE", L"memory"},
                                           {L"NO_COLOR", L"1"}},
      root / output_name);
}

// The agent with a private data folder and pipe.
class AgentTest : public ::testing::Test {
 protected:
  std::unique_ptr<Program> start_agent(const std::wstring& pipe, const std::string& output_name) {
    return start_agent_in(root_.path(), pipe, output_name);
  }

  void SetUp() override {
    // Waiting for this log line means the token file exists and the pipe is up before any test
    // body runs.
    agent_ = start_agent(pipe_, "agent.out");
    ASSERT_TRUE(eventually([&] { return agent_->output().find("token issued for session") != std::string::npos; }))
        << agent_->output();
  }

  // Read fresh on each call, from where the agent writes the token for the console session.
  std::string token() const { return read_file(local_app_data() / "com.qor" / "agent.tok"); }

  // Throws rather than asserting, because gtest's ASSERT macros can only be used in functions
  // returning void.
  PipeClient client() {
    auto connected = PipeClient::connect(pipe_);
    if (!connected) throw std::runtime_error("the agent's pipe does not answer");
    return std::move(*connected);
  }

  // A failed auth is only an EXPECT, so the connection is still returned and the test goes on.
  PipeClient authenticated() {
    PipeClient connection = client();
    EXPECT_EQ(connection.ask(R"({"id":1,"method":"auth","params":{"token":")" + token() + "\"}}"),
              R"({"id":1,"ok":true,"result":true})");
    return connection;
  }

  // Each call opens and authenticates a new connection. Params is left out when null, so
  // call("state") sends {"method":"state"} with no id. The reply is parsed as JSON.
  json call(const std::string& method, json params = nullptr) {
    PipeClient connection = authenticated();
    json request{{"method", method}};
    if (!params.is_null()) request["params"] = std::move(params);
    return json::parse(connection.ask(request.dump()));
  }

  TempFolder root_;
  // Unique per test, so no test reaches another test's agent.
  std::wstring pipe_ = unique_pipe_name();
  std::unique_ptr<Program> agent_;
};

TEST_F(AgentTest, TheTokenFileOfTheConsoleSessionIsInTheUsersLocalAppData) {
  // 64 lowercase hex digits, which is 32 bytes hex-encoded.
  EXPECT_TRUE(std::regex_match(token(), std::regex("[0-9a-f]{64}"))) << token();
  // Wine's console session, which its pipe clients also belong to.
  EXPECT_NE(agent_->output().find("token issued for session 1"), std::string::npos) << agent_->output();
}

TEST_F(AgentTest, UnauthenticatedRequestsAreAnsweredThenTheConnectionIsClosed) {
  // The three cases are no auth yet, a token that is not a string, and a wrong token. The id is
  // echoed when the request has one and left out when it has none.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":7,"method":"ping"})", R"({"id":7,"ok":false,"error":"unauthorized: must call 'auth' first"})"},
      {R"({"id":"a","method":"auth","params":{"token":7}})", R"({"id":"a","ok":false,"error":"auth: missing params.token"})"},
      {R"({"method":"auth","params":{"token":"nope"}})", R"({"ok":false,"error":"auth: bad token"})"},
  };
  for (const auto& [request, reply] : cases) {
    // A new connection for each case, since the server closes each one after its reply.
    PipeClient connection = client();
    EXPECT_EQ(connection.ask(request), reply);
    EXPECT_TRUE(connection.closed_by_server()) << request;
  }
}

TEST_F(AgentTest, AnAuthenticatedClientGetsRepliesInOrderAndKeepsItsConnectionAfterErrors) {
  PipeClient connection = authenticated();
  EXPECT_EQ(connection.ask(R"({"method":"ping"})"), R"({"ok":true,"result":"pong"})");
  // Method names are case-sensitive.
  EXPECT_EQ(connection.ask(R"({"method":"Ping"})"), R"({"ok":false,"error":"unknown method: Ping"})");
  // Duplicate keys are refused, and the second "method" key ends at column 25.
  EXPECT_EQ(connection.ask(R"({"method":"ping","method":"ping"})"),
            R"({"ok":false,"error":"invalid json: duplicate field `method` at line 1 column 25"})");
  // After authenticating, a wrong token only earns an error, and the connection stays open.
  EXPECT_EQ(connection.ask(R"({"method":"auth","params":{"token":"wrong"}})"), R"({"ok":false,"error":"auth: bad token"})");
  // Two requests in one write: answered one after the other, in order.
  connection.send_raw("{\"id\":\"v\",\"method\":\"version\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  // Each reply is its own newline-terminated line, in request order.
  EXPECT_EQ(connection.read_line(), R"({"id":"v","ok":true,"result":{"agent":"0.1.1"}})");
  EXPECT_EQ(connection.read_line(), R"({"id":2,"ok":true,"result":"pong"})");
}

TEST_F(AgentTest, ManyClientsAreServedAtOnce) {
  constexpr int kClients = 8;
  std::vector<PipeClient> clients;
  // Every client is connected and authenticated one after another, before any thread starts.
  for (int i = 0; i < kClients; ++i) clients.push_back(authenticated());
  std::vector<std::thread> workers;
  std::vector<std::string> replies(kClients);
  for (int i = 0; i < kClients; ++i) {
    // Each thread touches only its own client and reply slot, so no lock is needed. That makes 8 ×
    // 20 = 160 pings, of which only each thread's last reply is kept.
    workers.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        replies[i] = clients[i].ask(R"({"id":)" + std::to_string(i) + R"(,"method":"ping"})");
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (int i = 0; i < kClients; ++i) {
    // The echoed id shows that no reply crossed over to another connection.
    EXPECT_EQ(replies[i], R"({"id":)" + std::to_string(i) + R"(,"ok":true,"result":"pong"})");
  }
}

// Whether a user who is only an authenticated user (this user with the administrators' rights
// turned off) is granted `rights` by the pipe's security, as the system reads it back.
bool plain_user_granted(PSECURITY_DESCRIPTOR security, DWORD rights) {
  HANDLE own = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &own));
  BYTE administrators_sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof administrators_sid;
  ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_sid, &sid_size);
  SID_AND_ATTRIBUTES disabled{.Sid = administrators_sid, .Attributes = 0};
  HANDLE restricted = nullptr;
  // Passing that one SID to disable makes the group deny-only. It can still deny access but never
  // grant it, as for a plain user.
  EXPECT_TRUE(::CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted));
  ::CloseHandle(own);
  HANDLE impersonation = nullptr;
  // AccessCheck needs an impersonation token, so the restricted primary token is duplicated at
  // impersonation level.
  EXPECT_TRUE(::DuplicateToken(restricted, SecurityImpersonation, &impersonation));
  ::CloseHandle(restricted);
  // Generic bits are mapped to specific ones first, because AccessCheck takes no generic rights in
  // the desired access. For example, GENERIC_READ becomes FILE_GENERIC_READ.
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  ::MapGenericMask(&rights, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  EXPECT_TRUE(::AccessCheck(security, impersonation, rights, &mapping, &privileges, &privileges_size, &granted, &allowed))
      << ::GetLastError();
  ::CloseHandle(impersonation);
  // TRUE only when every requested right was granted.
  return allowed != FALSE;
}

TEST_F(AgentTest, ClientsMayReadAndWriteThePipeButNotCreateInstancesOfIt) {
  // The security the live pipe carries, read through a client's own handle.
  HANDLE pipe = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(eventually([&] {
    // Retried until a pipe instance is free. The rights asked for are the ones a client uses, read
    // plus FILE_WRITE_DATA.
    pipe = ::CreateFileW(pipe_.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return pipe != INVALID_HANDLE_VALUE;
  }));
  PSECURITY_DESCRIPTOR security = nullptr;
  // Owner and group are read along with the DACL, because AccessCheck needs all three in the
  // descriptor.
  ASSERT_EQ(::GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &security),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::CloseHandle(pipe);
  EXPECT_TRUE(plain_user_granted(security, GENERIC_READ | FILE_WRITE_DATA));
  // GENERIC_WRITE is refused as a whole because it includes FILE_CREATE_PIPE_INSTANCE (the same
  // bit as FILE_APPEND_DATA) and FILE_WRITE_ATTRIBUTES. WRITE_DAC and WRITE_OWNER would let a
  // client change the pipe's security.
  const DWORD refused[] = {FILE_CREATE_PIPE_INSTANCE, GENERIC_WRITE, FILE_WRITE_ATTRIBUTES, WRITE_DAC, WRITE_OWNER};
  for (const DWORD rights : refused) EXPECT_FALSE(plain_user_granted(security, rights)) << std::hex << rights;
  ::LocalFree(security);
}

// The desktop app's end of the pipe: one exchange as the app makes it, and how a missing pipe looks.
TEST_F(AgentTest, TheAppsEndOfThePipeAuthenticatesAndReadsReplies) {
  // SetUp already saw the pipe up, so this returns well within 200 ms.
  EXPECT_TRUE(platform::wait_for_pipe(pipe_, std::chrono::milliseconds(200)));
  auto connection = platform::PipeConnection::open(pipe_);
  ASSERT_TRUE(connection) << connection.error().description;
  // Both requests go out in one write, each ending in a newline.
  const std::string lines = R"({"id":"auth","method":"auth","params":{"token":")" + token() + "\"}}\n" +
                            R"({"id":"1","method":"version"})" + "\n";
  // The first write fits into the pipe's buffer, so it never waits.
  const auto started = connection->write_some_without_waiting(lines);
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, lines.size());
  std::string replies;
  // The 7-byte buffer splits each reply over several reads, which tests reassembly. The loop stops
  // at the second newline.
  std::array<char, 7> chunk{};  // small reads, so replies arrive in pieces
  while (std::count(replies.begin(), replies.end(), '\n') < 2) {
    const auto got = connection->read_some(chunk);
    ASSERT_TRUE(got && *got > 0) << replies;
    replies.append(chunk.data(), *got);
  }
  EXPECT_EQ(replies, "{\"id\":\"auth\",\"ok\":true,\"result\":true}\n{\"id\":\"1\",\"ok\":true,\"result\":{\"agent\":\"0.1.1\"}}\n");

  const std::wstring missing = unique_pipe_name();
  const auto started_at = std::chrono::steady_clock::now();
  // Asked to wait 5 s for a pipe that does not exist, the call must return in under 2 s rather
  // than wait out the timeout.
  EXPECT_FALSE(platform::wait_for_pipe(missing, std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(2)) << "waited for a pipe that is not there";
  const auto absent = platform::PipeConnection::open(missing);
  ASSERT_FALSE(absent);
  // A missing pipe is marked retryable and carries ERROR_FILE_NOT_FOUND.
  EXPECT_TRUE(absent.error().retryable);
  EXPECT_EQ(absent.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(absent.error().description.empty());
  // Error codes are described by their constant names, 0 as ERROR_SUCCESS.
  EXPECT_EQ(platform::describe_system_error(0), "ERROR_SUCCESS");
}

TEST_F(AgentTest, ASecondAgentCannotTakeThePipeAndTheFirstKeepsServing) {
  if (running_under_wine()) {
    GTEST_SKIP() << "Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE; this holds on Windows only";
  }
  // Same pipe name as the agent already running.
  auto second = start_agent(pipe_, "second.out");
  const auto exit_code = second->wait(std::chrono::seconds(20));
  ASSERT_TRUE(exit_code) << "the second agent still runs:\n" << second->output();
  // Exit code 0 even though it gave up, with the reason left in its log.
  EXPECT_EQ(*exit_code, 0u);
  EXPECT_NE(second->output().find("ipc loop failed: cannot create initial pipe"), std::string::npos)
      << second->output();
  // The first agent still answers on the pipe after the attempt.
  EXPECT_EQ(authenticated().ask(R"({"method":"ping"})"), R"({"ok":true,"result":"pong"})");
}

TEST_F(AgentTest, TheTunnelRunsInAJobAndDiesWithTheAgent) {
  const auto pid_file = root_.path() / "fake.pid";
  // A profile with a tun inbound. The fake_singbox section tells the fake program where to write
  // its process id and what to print on stdout.
  const json profile{{"inbounds", json::array({{{"type", "tun"}, {"interface_name", "qor-tun-0a1b2c"}}})},
                     {"fake_singbox", {{"pid_file", pid_file.string()}, {"stdout", {"hello from out"}}}}};
  const json connected = call("connect", {{"profile", profile}});
  ASSERT_TRUE(connected["ok"]) << connected << agent_->output();
  EXPECT_EQ(call("state")["result"]["state"], "connected");
  // The fake makes no interface: its counters cannot be read, which is said, not shown as zeros.
  const json stats = call("stats");
  // rfind at position 0 checks for the prefix. value() gives "" when the reply has no error field,
  // which fails the check.
  EXPECT_EQ(stats.value("error", "").rfind("stats: no interface qor-tun-0a1b2c: ", 0), 0u) << stats;
  EXPECT_TRUE(eventually([&] {
    return call("logs")["result"]["lines"].dump().find("[out] hello from out") != std::string::npos;
  }));
  // The agent logs this line when the tunnel process could not be put into its job object, so its
  // absence means the binding worked.
  EXPECT_EQ(agent_->output().find("could not bind sing-box to job-object"), std::string::npos) << agent_->output();
  // Read after connect succeeded, so the fake has written its process id by then.
  const DWORD first = std::stoul(read_file(pid_file));
  EXPECT_EQ(call("disconnect")["result"], (json{{"ok", true}}));
  EXPECT_TRUE(eventually([&] { return !process_running(first); }));

  ASSERT_TRUE(call("connect", {{"profile", profile}})["ok"]);
  const DWORD second = std::stoul(read_file(pid_file));
  ASSERT_TRUE(process_running(second));
  // No stop runs: only the job object can end the tunnel program now.
  agent_->terminate();
  EXPECT_TRUE(eventually([&] { return !process_running(second); })) << "sing-box outlived the agent";
}

// The download runs over WinHTTP; a server that does not answer fails it as a download failure.
TEST_F(AgentTest, AnUpdateWhoseServerCannotBeReachedFailsAsADownloadFailure) {
  // Nothing is expected to answer on loopback port 9. The hash and signature are filler of 64 and
  // 128 characters.
  const json accepted = call("update.apply", {{"url", "https://127.0.0.1:9/qor-0.2.0.zip"},
                                              {"sha256", std::string(64, 'a')},
                                              {"sig", std::string(128, 'b')},
                                              {"version", "0.2.0"}});
  // The reply comes at once with phase downloading. The outcome is then polled through
  // update.status.
  ASSERT_EQ(accepted["result"], (json{{"accepted", true}, {"phase", "downloading"}})) << accepted;
  json status;
  // Polled for up to 60 s until the phase turns to failed.
  EXPECT_TRUE(eventually(
      [&] {
        status = call("update.status")["result"];
        return status["phase"] == "failed";
      },
      std::chrono::seconds(60)))
      << status;
  // Checks that the error starts with the download prefix, not merely that it contains it.
  EXPECT_EQ(status["error"].get<std::string>().rfind("download request failed: ", 0), 0u) << status;
}

// A data folder someone made before the agent first ran, open to everybody, with a file waiting
// in the staging folder of the update installer.
class AgentInAnOpenDataFolderTest : public AgentTest {
 protected:
  void SetUp() override {
    // Created before the agent's first start, so the agent finds a tree that is already there.
    std::filesystem::create_directories(staging_);
    let_everybody_write(data_);
    let_everybody_write(staging_);
    // A file with the agent's own name, planted in staging and writable by everyone.
    write_file(staging_ / "QOR.Agent.exe", "planted");
    let_everybody_write(staging_ / "QOR.Agent.exe");
    // Confirms the tree really is open before the agent starts, so the test checks a real
    // takeover.
    ASSERT_TRUE(others_may_write(data_));
    // Starting the agent last means it sees the open tree at its first start.
    AgentTest::SetUp();
  }

  const std::filesystem::path data_ = root_.path() / "ProgramData" / "QOR";
  const std::filesystem::path staging_ = data_ / "update" / "staging";
};

TEST_F(AgentInAnOpenDataFolderTest, TheAgentMakesItsDataFolderTheSystemsOwnAtStart) {
  // The agent has started (SetUp), so every entry of the folder was taken over.
  if (running_under_wine()) {
    GTEST_SKIP() << "Wine keeps no access lists of files (it derives them from the Unix mode); Windows only";
  }
  // Each entry was open to everyone before the start. Afterwards it inherits nothing and lists
  // only SYSTEM and administrators.
  for (const auto& path : {data_, data_ / "update", staging_, staging_ / "QOR.Agent.exe"}) {
    const FolderRights rights = rights_of(path);
    EXPECT_FALSE(rights.inherits) << path;
    EXPECT_EQ(rights.may_change, (std::set<std::string>{kSystem, kAdministrators})) << path;
    EXPECT_EQ(rights.may_read, (std::set<std::string>{kSystem, kAdministrators})) << path;
  }
  // The log folder is the one others may look into, for the desktop app's view of the agent's log.
  const FolderRights logs = rights_of(data_ / "logs");
  EXPECT_FALSE(logs.inherits);
  EXPECT_EQ(logs.may_change, (std::set<std::string>{kSystem, kAdministrators}));
  // Users may read the logs but change nothing there.
  EXPECT_EQ(logs.may_read, (std::set<std::string>{kSystem, kAdministrators, kUsers}));
}

TEST(AgentDataFolder, TheAgentDoesNotStartWhereAFileTakesItsDataFoldersPlace) {
  TempFolder root;
  // A plain file sits where the data folder belongs.
  write_file(root.path() / "ProgramData" / "QOR", "not a folder");
  const auto agent = start_agent_in(root.path(), unique_pipe_name(), "agent.out");
  const auto exit_code = agent->wait(std::chrono::seconds(20));
  ASSERT_TRUE(exit_code) << "the agent still runs:\n" << agent->output();
  // Exit code 1 here, unlike the 0 of an agent that could not take the pipe.
  EXPECT_EQ(*exit_code, 1u);
  EXPECT_NE(agent->output().find("cannot secure the data folder"), std::string::npos) << agent->output();
  // The file is left as it was, neither removed nor replaced by a folder.
  EXPECT_EQ(read_file(root.path() / "ProgramData" / "QOR"), "not a folder");
}

}  // namespace
}  // namespace qor::windows_testing
