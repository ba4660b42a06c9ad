// qor-updater.exe swapping a staged release, with recording stand-ins for sc.exe and
// taskkill.exe first on PATH, and a stand-in client that the updater relaunches.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "win_test_support.h"

namespace qor::windows_testing {
namespace {

TEST(Updater, SwapsTheReleaseDrivingTheServiceAndProcessToolsAndRelaunchesTheClient) {
  TempFolder root;
  const auto tools = root.path() / "tools";
  const auto staging = root.path() / "ProgramData" / "QOR" / "update" / "staging";
  const auto install = root.path() / "Program Files" / "QOR";
  std::filesystem::create_directories(tools);
  for (const char* name : {"sc.exe", "taskkill.exe"}) std::filesystem::copy_file(QOR_STAND_IN_EXE, tools / name);
  std::filesystem::create_directories(staging / "agent");
  std::filesystem::copy_file(QOR_STAND_IN_EXE, staging / "qor_client.exe");
  write_file(staging / "agent" / "QOR.Agent.exe", "new agent");
  write_file(install / "agent" / "QOR.Agent.exe", "old agent");
  write_file(install / "kept.txt", "not in the release");
  const auto breadcrumb = root.path() / "ProgramData" / "QOR" / "update" / "breadcrumb.json";
  write_file(breadcrumb, nlohmann::json{{"staging_dir", staging.string()},
                                        {"install_dir", install.string()},
                                        {"ui_exe", (install / "qor_client.exe").string()},
                                        {"service_name", "qor-agent"},
                                        {"version", "0.2.0"}}
                             .dump(2));

  const std::wstring path = tools.wstring() + L";" + _wgetenv(L"PATH");
  Program updater(QOR_UPDATER_EXE, {L"\"" + breadcrumb.wstring() + L"\""},
                  {{L"PATH", path}, {L"PROGRAMDATA", (root.path() / "ProgramData").wstring()}},
                  root.path() / "updater.out");
  ASSERT_EQ(updater.wait(std::chrono::seconds(60)), 0u);

  const std::string log = read_file(root.path() / "ProgramData" / "QOR" / "logs" / "updater.log");
  EXPECT_NE(log.find("swapped 2 files"), std::string::npos) << log;
  EXPECT_NE(log.find("UI relaunched in user session"), std::string::npos) << log;
  EXPECT_NE(log.find("update applied successfully"), std::string::npos) << log;
  EXPECT_EQ(read_file(tools / "calls.log"),
            "sc.exe stop qor-agent\n"
            "sc.exe query qor-agent\n"
            "taskkill.exe /F /T /IM qor_client.exe\n"
            "taskkill.exe /F /IM QOR.Agent.exe\n"
            "taskkill.exe /F /IM sing-box.exe\n"
            "sc.exe start qor-agent\n");
  EXPECT_EQ(read_file(install / "agent" / "QOR.Agent.exe"), "new agent");
  EXPECT_EQ(read_file(install / "kept.txt"), "not in the release");
  // The relaunched client is the new one, started in the installation folder.
  EXPECT_TRUE(eventually([&] { return read_file(install / "calls.log") == "qor_client.exe\n"; }));
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_FALSE(std::filesystem::exists(breadcrumb));
}

}  // namespace
}  // namespace qor::windows_testing
