// QOR.Agent.exe over the real named pipe, with the fake tunnel program, on the system that runs
// the tests (Wine in CI).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "win_test_support.h"

namespace qor::windows_testing {
namespace {

using nlohmann::json;

// The agent in the foreground with a private data folder and pipe, the kill switch in memory.
class AgentTest : public ::testing::Test {
 protected:
  std::unique_ptr<Program> start_agent(const std::wstring& pipe, const std::string& output_name) {
    return std::make_unique<Program>(
        QOR_AGENT_EXE, std::vector<std::wstring>{L"--foreground"},
        std::map<std::wstring, std::wstring>{{L"PROGRAMDATA", (root_.path() / "ProgramData").wstring()},
                                             {L"QOR_AGENT_PIPE", pipe},
                                             {L"QOR_SINGBOX_EXE", QOR_FAKE_SINGBOX_EXE},
                                             {L"QOR_FILTER_ENGINE", L"memory"},
                                             {L"NO_COLOR", L"1"}},
        root_.path() / output_name);
  }

  void SetUp() override {
    agent_ = start_agent(pipe_, "agent.out");
    ASSERT_TRUE(eventually([&] { return agent_->output().find("token issued for session") != std::string::npos; }))
        << agent_->output();
  }

  std::string token() const { return read_file(local_app_data() / "com.qor" / "agent.tok"); }

  PipeClient client() {
    auto connected = PipeClient::connect(pipe_);
    if (!connected) throw std::runtime_error("the agent's pipe does not answer");
    return std::move(*connected);
  }

  PipeClient authenticated() {
    PipeClient connection = client();
    EXPECT_EQ(connection.ask(R"({"id":1,"method":"auth","params":{"token":")" + token() + "\"}}"),
              R"({"id":1,"ok":true,"result":true})");
    return connection;
  }

  json call(const std::string& method, json params = nullptr) {
    PipeClient connection = authenticated();
    json request{{"method", method}};
    if (!params.is_null()) request["params"] = std::move(params);
    return json::parse(connection.ask(request.dump()));
  }

  TempFolder root_;
  std::wstring pipe_ = unique_pipe_name();
  std::unique_ptr<Program> agent_;
};

TEST_F(AgentTest, TheTokenFileOfTheConsoleSessionIsInTheUsersLocalAppData) {
  EXPECT_TRUE(std::regex_match(token(), std::regex("[0-9a-f]{64}"))) << token();
  // Wine's console session, which its pipe clients also belong to.
  EXPECT_NE(agent_->output().find("token issued for session 1"), std::string::npos) << agent_->output();
}

TEST_F(AgentTest, UnauthenticatedRequestsAreAnsweredThenTheConnectionIsClosed) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":7,"method":"ping"})", R"({"id":7,"ok":false,"error":"unauthorized: must call 'auth' first"})"},
      {R"({"id":"a","method":"auth","params":{"token":7}})", R"({"id":"a","ok":false,"error":"auth: missing params.token"})"},
      {R"({"method":"auth","params":{"token":"nope"}})", R"({"ok":false,"error":"auth: bad token"})"},
  };
  for (const auto& [request, reply] : cases) {
    PipeClient connection = client();
    EXPECT_EQ(connection.ask(request), reply);
    EXPECT_TRUE(connection.closed_by_server()) << request;
  }
}

TEST_F(AgentTest, AnAuthenticatedClientGetsRepliesInOrderAndKeepsItsConnectionAfterErrors) {
  PipeClient connection = authenticated();
  EXPECT_EQ(connection.ask(R"({"method":"ping"})"), R"({"ok":true,"result":"pong"})");
  EXPECT_EQ(connection.ask(R"({"method":"Ping"})"), R"({"ok":false,"error":"unknown method: Ping"})");
  EXPECT_EQ(connection.ask(R"({"method":"ping","method":"ping"})"),
            R"({"ok":false,"error":"invalid json: duplicate field `method` at line 1 column 25"})");
  EXPECT_EQ(connection.ask(R"({"method":"auth","params":{"token":"wrong"}})"), R"({"ok":false,"error":"auth: bad token"})");
  // Two requests in one write: answered one after the other, in order.
  connection.send_raw("{\"id\":\"v\",\"method\":\"version\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  EXPECT_EQ(connection.read_line(), R"({"id":"v","ok":true,"result":{"agent":"0.1.1"}})");
  EXPECT_EQ(connection.read_line(), R"({"id":2,"ok":true,"result":"pong"})");
}

TEST_F(AgentTest, ManyClientsAreServedAtOnce) {
  constexpr int kClients = 8;
  std::vector<PipeClient> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(authenticated());
  std::vector<std::thread> workers;
  std::vector<std::string> replies(kClients);
  for (int i = 0; i < kClients; ++i) {
    workers.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        replies[i] = clients[i].ask(R"({"id":)" + std::to_string(i) + R"(,"method":"ping"})");
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(replies[i], R"({"id":)" + std::to_string(i) + R"(,"ok":true,"result":"pong"})");
  }
}

TEST_F(AgentTest, ASecondAgentCannotTakeThePipeAndTheFirstKeepsServing) {
  if (running_under_wine()) {
    GTEST_SKIP() << "Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE; this holds on Windows only";
  }
  auto second = start_agent(pipe_, "second.out");
  const auto exit_code = second->wait(std::chrono::seconds(20));
  ASSERT_TRUE(exit_code) << "the second agent still runs:\n" << second->output();
  EXPECT_EQ(*exit_code, 0u);
  EXPECT_NE(second->output().find("ipc loop failed: cannot create initial pipe"), std::string::npos)
      << second->output();
  EXPECT_EQ(authenticated().ask(R"({"method":"ping"})"), R"({"ok":true,"result":"pong"})");
}

TEST_F(AgentTest, TheTunnelRunsInAJobAndDiesWithTheAgent) {
  const auto pid_file = root_.path() / "fake.pid";
  const json profile{{"inbounds", json::array({{{"type", "tun"}, {"interface_name", "qor-tun-0a1b2c"}}})},
                     {"fake_singbox", {{"pid_file", pid_file.string()}, {"stdout", {"hello from out"}}}}};
  const json connected = call("connect", {{"profile", profile}});
  ASSERT_TRUE(connected["ok"]) << connected << agent_->output();
  EXPECT_EQ(call("state")["result"]["state"], "connected");
  EXPECT_TRUE(eventually([&] {
    return call("logs")["result"]["lines"].dump().find("[out] hello from out") != std::string::npos;
  }));
  EXPECT_EQ(agent_->output().find("could not bind sing-box to job-object"), std::string::npos) << agent_->output();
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
  const json accepted = call("update.apply", {{"url", "https://127.0.0.1:9/qor-0.2.0.zip"},
                                              {"sha256", std::string(64, 'a')},
                                              {"sig", std::string(128, 'b')},
                                              {"version", "0.2.0"}});
  ASSERT_EQ(accepted["result"], (json{{"accepted", true}, {"phase", "downloading"}})) << accepted;
  json status;
  EXPECT_TRUE(eventually(
      [&] {
        status = call("update.status")["result"];
        return status["phase"] == "failed";
      },
      std::chrono::seconds(60)))
      << status;
  EXPECT_EQ(status["error"].get<std::string>().rfind("download request failed: ", 0), 0u) << status;
}

}  // namespace
}  // namespace qor::windows_testing
