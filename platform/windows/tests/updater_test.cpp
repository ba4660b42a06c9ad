// qor-updater.exe swapping a staged release, with a recording stand-in for sc.exe first on PATH,
// a program of the installation that it must end (and one of the same name elsewhere that it must
// not), and a stand-in client that the updater relaunches.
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
  std::filesystem::copy_file(QOR_STAND_IN_EXE, tools / "sc.exe");
  std::filesystem::create_directories(staging / "agent");
  std::filesystem::copy_file(QOR_STAND_IN_EXE, staging / "qor_client.exe");
  write_file(staging / "agent" / "QOR.Agent.exe", "new agent");
  write_file(staging / "release.json", R"({"platform": "windows-x86_64", "version": "0.2.0"})");
  write_file(install / "agent" / "QOR.Agent.exe", "old agent");
  write_file(install / "kept.txt", "not in the release");
  // A tunnel program beside the agent runs until it is ended; so does one of the same name elsewhere.
  const auto elsewhere = root.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  write_file(root.path() / "tunnel.json", "{}");
  std::filesystem::copy_file(QOR_FAKE_SINGBOX_EXE, install / "agent" / "sing-box.exe");
  std::filesystem::copy_file(QOR_FAKE_SINGBOX_EXE, elsewhere / "sing-box.exe");
  const std::vector<std::wstring> tunnel_arguments{L"run", L"-c", L"\"" + (root.path() / "tunnel.json").wstring() + L"\""};
  Program installed_tunnel(install / "agent" / "sing-box.exe", tunnel_arguments, {}, root.path() / "installed.out");
  Program other_tunnel(elsewhere / "sing-box.exe", tunnel_arguments, {}, root.path() / "other.out");
  ASSERT_FALSE(installed_tunnel.wait(std::chrono::milliseconds(500)));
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
  EXPECT_NE(log.find("swapped 3 files"), std::string::npos) << log;
  EXPECT_NE(log.find("UI relaunched in user session"), std::string::npos) << log;
  EXPECT_NE(log.find("update applied successfully"), std::string::npos) << log;
  EXPECT_EQ(read_file(tools / "calls.log"),
            "sc.exe stop qor-agent\n"
            "sc.exe query qor-agent\n"
            "sc.exe start qor-agent\n");
  EXPECT_EQ(installed_tunnel.wait(std::chrono::seconds(5)), std::optional<DWORD>(1u)) << "ended by the updater";
  EXPECT_FALSE(other_tunnel.wait(std::chrono::milliseconds(0))) << "not of this installation";
  EXPECT_EQ(read_file(install / "agent" / "QOR.Agent.exe"), "new agent");
  EXPECT_EQ(read_file(install / "kept.txt"), "not in the release");
  // The relaunched client is the new one, started in the installation folder.
  EXPECT_TRUE(eventually([&] { return read_file(install / "calls.log") == "qor_client.exe\n"; }));
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_FALSE(std::filesystem::exists(breadcrumb));
}

}  // namespace
}  // namespace qor::windows_testing
