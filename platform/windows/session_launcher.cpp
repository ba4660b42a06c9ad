// Starting the desktop client in a user's session: as that user, on the interactive desktop,
// with the user's own environment.
#include "qor/platform/session_launcher.h"

#include <windows.h>
// After windows.h, whose definitions these need.
#include <userenv.h>
#include <wtsapi32.h>

#include "qor/platform/windows/unique_handle.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

using windows_impl::UniqueHandle;

// The user's environment block, built from the token alone; released on scope exit.
class EnvironmentBlock {
 public:
  explicit EnvironmentBlock(HANDLE token) {
    if (!::CreateEnvironmentBlock(&block_, token, FALSE)) block_ = nullptr;
  }
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
  ~EnvironmentBlock() {
    if (block_ != nullptr) ::DestroyEnvironmentBlock(block_);
  }
  void* get() const { return block_; }

 private:
  void* block_ = nullptr;
};

}  // namespace

Status start_in_session(const Session& session, const std::filesystem::path& program,
                        const std::filesystem::path& working_folder) {
  HANDLE raw_token = nullptr;
  if (!::WTSQueryUserToken(session.id, &raw_token)) {
    return fail("WTSQueryUserToken: " + windows_impl::error_text(::GetLastError()));
  }
  const UniqueHandle token(raw_token);
  // Without a block the program still starts, with the default environment.
  const EnvironmentBlock environment(token.get());

  const std::wstring application = program.wstring();
  std::wstring command_line = L"\"" + application + L"\"";
  const std::wstring folder = working_folder.wstring();
  std::wstring desktop = L"winsta0\\default";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktop.data();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessAsUserW(token.get(), application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                              CREATE_UNICODE_ENVIRONMENT, environment.get(), folder.c_str(), &startup, &started)) {
    return fail("CreateProcessAsUserW: " + windows_impl::error_text(::GetLastError()));
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return {};
}

}  // namespace qor::platform
