// qor-setup-helper: what the installer and the uninstaller do through the system's API rather
// than through tools: the agent's data folder, and the agent's service.
//   qor-setup-helper install AGENT_EXE   secure the data folder; create (or update) and start the service
//   qor-setup-helper stop                stop the service, if there is one (before its files are replaced)
//   qor-setup-helper remove              stop and delete the service, if there is one
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "agent_service_setup.h"
#include "qor/platform/known_folders.h"
#include "qor/platform/system_folder.h"

namespace {

using qor::Status;

constexpr const wchar_t* kServiceName = L"qor-agent";

// The same rules the agent applies at every start: its data folder the system's own, its log
// folder readable by users (the desktop app shows the end of the log when the agent fails).
Status secure_data_folder() {
  const auto data_folder = qor::platform::agent_data_folder();
  if (auto secured = qor::platform::secure_system_folder(data_folder, qor::platform::FolderReaders::system_only);
      !secured) {
    return qor::fail(std::move(secured.error()).context("secure " + data_folder.string()));
  }
  const auto log_folder = data_folder / "logs";
  if (auto secured = qor::platform::secure_system_folder(log_folder, qor::platform::FolderReaders::users_too); !secured) {
    return qor::fail(std::move(secured.error()).context("secure " + log_folder.string()));
  }
  return {};
}

Status run(std::wstring_view command, int argc, wchar_t** argv) {
  qor::setup::AgentServiceSetup service(kServiceName);
  if (command == L"install" && argc == 3) {
    if (auto secured = secure_data_folder(); !secured) return secured;
    return service.install(std::filesystem::path(argv[2]));
  }
  if (command == L"stop" && argc == 2) return service.stop();
  if (command == L"remove" && argc == 2) return service.remove();
  return qor::fail("usage: qor-setup-helper install AGENT_EXE | stop | remove");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const Status done = argc >= 2 ? run(argv[1], argc, argv) : run(L"", argc, argv);
  if (!done) {
    std::fprintf(stderr, "qor-setup-helper: %s\n", done.error().chain_text().c_str());
    return 1;
  }
  return 0;
}
