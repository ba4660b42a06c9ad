// qor-setup-<version>.exe on the system that runs the tests (Wine in CI): a silent installation,
// an upgrade over it, the service it leaves running, and the uninstaller.
#include <windows.h>
// After windows.h, whose definitions it needs.
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "qor/platform/known_folders.h"
#include "qor/platform/windows/win_text.h"
#include "win_test_support.h"

namespace qor::windows_testing {
namespace {

const std::wstring kService = L"qor-agent";
const std::wstring kPipe = L"\\\\.\\pipe\\qor-agent";
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QOR";
constexpr auto kSetupLimit = std::chrono::seconds(120);

std::filesystem::path install_folder() { return platform::program_files_folder() / "QOR"; }
std::filesystem::path data_folder() { return platform::agent_data_folder(); }

// What the installer installs, as the build staged it.
std::vector<std::filesystem::path> staged_files() {
  std::ifstream list(std::filesystem::path(QOR_SETUP_FILE_LIST));
  std::vector<std::filesystem::path> files;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) files.push_back(install_folder() / std::filesystem::path(line).make_preferred());
  }
  return files;
}

struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServicePointer = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

// The agent's service; empty when there is none.
ServicePointer open_service() {
  const ServicePointer manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return nullptr;
  return ServicePointer(
      ::OpenServiceW(manager.get(), kService.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | READ_CONTROL));
}

DWORD service_state(SC_HANDLE service) {
  SERVICE_STATUS status{};
  return ::QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

bool uninstall_entry_exists() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

class InstallerTest : public ::testing::Test {
 protected:
  // The installer's exit code.
  DWORD run_setup() {
    Program setup(QOR_SETUP_EXE, {L"/S"}, {}, scratch_.path() / "setup.out");
    const auto exit_code = setup.wait(kSetupLimit);
    EXPECT_TRUE(exit_code) << "the installer still runs";
    return exit_code.value_or(~0u);
  }

  // Run in place ("_?="), the uninstaller works while this waits for it, and cannot delete itself:
  // run from the Start menu or the system's list of programs, it copies itself away first and
  // deletes the copy it started from.
  void run_uninstaller(std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), L"/S");
    arguments.push_back(L"_?=" + install_folder().wstring());
    const auto uninstaller = install_folder() / "uninstall.exe";
    {
      Program run(uninstaller, arguments, {}, scratch_.path() / "uninstall.out");
      const auto exit_code = run.wait(kSetupLimit);
      ASSERT_TRUE(exit_code) << "the uninstaller still runs";
      EXPECT_EQ(*exit_code, 0u);
    }
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(install_folder())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{uninstaller}) << "the uninstaller left more than itself";
    std::filesystem::remove(uninstaller);
    std::filesystem::remove(install_folder());
  }

  // A client of the installed agent, as the desktop app is one: the token the agent wrote for
  // this user, then a request.
  void expect_agent_serves_clients() {
    auto client = PipeClient::connect(kPipe, std::chrono::seconds(15));
    ASSERT_TRUE(client) << "the service's pipe does not answer";
    const auto token_file = local_app_data() / "com.qor" / "agent.tok";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(token_file); }));
    EXPECT_EQ(client->ask(R"({"method":"auth","params":{"token":")" + read_file(token_file) + "\"}}"),
              R"({"ok":true,"result":true})");
    EXPECT_EQ(client->ask(R"({"method":"version"})"), R"({"ok":true,"result":{"agent":"0.1.1"}})");
  }

  void SetUp() override {
    // Left over by an earlier run that did not finish.
    if (std::filesystem::exists(install_folder() / "uninstall.exe")) run_uninstaller({L"/PURGE"});
  }

  TempFolder scratch_;
};

TEST_F(InstallerTest, InstallsTheServiceRunningUpgradesInPlaceAndUninstallsWhatItInstalled) {
  ASSERT_EQ(run_setup(), 0u);
  // Again over the running installation, as an upgrade would: the service is stopped, its files
  // replaced, its settings renewed and it is started again.
  ASSERT_EQ(run_setup(), 0u);

  const auto files = staged_files();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  EXPECT_TRUE(std::filesystem::is_regular_file(install_folder() / "uninstall.exe"));
  EXPECT_TRUE(uninstall_entry_exists());
  EXPECT_TRUE(std::filesystem::is_directory(data_folder() / "logs"));

  {
    const ServicePointer service = open_service();
    ASSERT_TRUE(service) << "no service " << ::GetLastError();
    EXPECT_TRUE(eventually([&] { return service_state(service.get()) == SERVICE_RUNNING; }, std::chrono::seconds(30)));
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    ASSERT_TRUE(::QueryServiceConfigW(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                      static_cast<DWORD>(buffer.size()), &needed));
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"" + (install_folder() / "agent" / "QOR.Agent.exe").wstring() + L"\"");
    if (::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &needed)) {
      const auto* failure = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
      ASSERT_EQ(failure->cActions, 3u);
      for (DWORD i = 0; i < failure->cActions; ++i) EXPECT_EQ(failure->lpsaActions[i].Type, SC_ACTION_RESTART) << i;
    } else {
      // Wine takes the restart settings but cannot report them back; Windows must.
      EXPECT_TRUE(running_under_wine()) << "the restart settings cannot be read: " << ::GetLastError();
    }
    // Interactive users may start the service (the desktop app does when the pipe is missing),
    // not stop, change or delete it. Wine keeps no access list of services (it reports an empty
    // one), so only Windows can show it.
    ASSERT_TRUE(::QueryServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), &needed));
    wchar_t* sddl = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1,
                                                                       DACL_SECURITY_INFORMATION, &sddl, nullptr));
    if (!running_under_wine()) {
      EXPECT_NE(std::wstring(sddl).find(L"(A;;CCLCSWRPLOCRRC;;;IU)"), std::wstring::npos)
          << platform::windows_impl::to_utf8(sddl);
    }
    ::LocalFree(sddl);
  }
  expect_agent_serves_clients();

  write_file(data_folder() / "logs" / "agent.log.2000-01-01", "kept\n");
  run_uninstaller({});
  EXPECT_FALSE(open_service()) << "the service is still there";
  for (const auto& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  EXPECT_FALSE(uninstall_entry_exists());
  EXPECT_FALSE(PipeClient::connect(kPipe, std::chrono::milliseconds(200))) << "the agent still answers";
  // The agent's data stays unless the uninstaller is asked to delete it.
  EXPECT_EQ(read_file(data_folder() / "logs" / "agent.log.2000-01-01"), "kept\n");

  ASSERT_EQ(run_setup(), 0u);
  run_uninstaller({L"/PURGE"});
  EXPECT_FALSE(std::filesystem::exists(data_folder()));
}

}  // namespace
}  // namespace qor::windows_testing
