// QOR.Agent.exe under the service control manager (Wine's, in CI).
#include <gtest/gtest.h>

#include "qor/platform/service_tool.h"
#include "qor/platform/windows/win_text.h"
#include "win_test_support.h"

namespace qor::windows_testing {
namespace {

// sc.exe from the system folder, its output captured.
std::string sc(const std::vector<std::wstring>& arguments, const TempFolder& root) {
  wchar_t system[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  Program tool(std::filesystem::path(system) / "sc.exe", arguments, {}, root.path() / "sc.out");
  tool.wait(std::chrono::seconds(60));
  const std::string output = tool.output();
  std::filesystem::remove(root.path() / "sc.out");
  return output;
}

TEST(AgentService, WithoutTheServiceManagerTheProgramSaysSoAndExitsWithOne) {
  TempFolder root;
  Program agent(QOR_AGENT_EXE, {}, {}, root.path() / "agent.out");
  const auto exit_code = agent.wait(std::chrono::seconds(60));
  ASSERT_TRUE(exit_code);
  EXPECT_EQ(*exit_code, 1u);
  EXPECT_NE(agent.output().find("cannot start the service dispatcher: "), std::string::npos) << agent.output();
}

TEST(AgentService, RunsUnderTheServiceManagerAndStopsOnItsControl) {
  TempFolder root;
  const std::wstring name = L"qor-agent-test-" + std::to_wstring(::GetCurrentProcessId());
  const std::string narrow_name = platform::windows_impl::to_utf8(name);
  // The desktop app's view through the same tool: not installed yet.
  EXPECT_EQ(platform::service_installed(narrow_name), false);
  sc({L"create", name, L"binPath=", L"\"" + std::filesystem::path(QOR_AGENT_EXE).wstring() + L"\""}, root);
  EXPECT_EQ(platform::service_installed(narrow_name), true);
  sc({L"start", name}, root);
  EXPECT_TRUE(eventually([&] { return sc({L"query", name}, root).find("RUNNING") != std::string::npos; },
                         std::chrono::seconds(30)));
  // A start request for a running service counts as started: sc.exe exits with the system's
  // "already running" there. Wine's sc.exe exits with 1 for any failure, so there it cannot.
  const auto again = platform::start_service(narrow_name);
  ASSERT_TRUE(again);
  if (!running_under_wine()) EXPECT_TRUE(again->started) << again->exit_status << ": " << again->output;
  auto connection = PipeClient::connect(L"\\\\.\\pipe\\qor-agent", std::chrono::seconds(15));
  ASSERT_TRUE(connection);
  const std::string token = read_file(local_app_data() / "com.qor" / "agent.tok");
  EXPECT_EQ(connection->ask(R"({"method":"auth","params":{"token":")" + token + "\"}}"), R"({"ok":true,"result":true})");
  EXPECT_EQ(connection->ask(R"({"method":"ping"})"), R"({"ok":true,"result":"pong"})");

  sc({L"stop", name}, root);
  EXPECT_TRUE(eventually([&] { return sc({L"query", name}, root).find("STOPPED") != std::string::npos; },
                         std::chrono::seconds(30)));
  EXPECT_FALSE(PipeClient::connect(L"\\\\.\\pipe\\qor-agent", std::chrono::milliseconds(200)))
      << "the pipe outlived the service";
  sc({L"delete", name}, root);
}

}  // namespace
}  // namespace qor::windows_testing
