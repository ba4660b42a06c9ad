// Command-line tools on Windows, looked up on PATH only (so tests can put stand-ins first).
#include "qor/platform/tool_runner.h"

#include <windows.h>

#include <vector>

#include "qor/platform/windows/process_start.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

using windows_impl::UniqueHandle;

// Only the folders of PATH: CreateProcessW's own search would try the program's folder and
// the system folders first.
Result<std::filesystem::path> find_on_path(std::string_view name) {
  // If PATH is unset, the search is skipped and the lookup fails with ERROR_FILE_NOT_FOUND for the
  // tool's name.
  const auto path = windows_impl::environment_variable(L"PATH");
  const std::wstring wide_name = windows_impl::to_wide(name);
  if (path) {
    std::vector<wchar_t> found(MAX_PATH);
    for (;;) {
      // SearchPathW adds .exe only when the name has no extension. It returns the length copied
      // without the terminator, or, when the buffer is too short, the size needed including it.
      const DWORD length = ::SearchPathW(path->c_str(), wide_name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                         found.data(), nullptr);
      if (length == 0) break;
      // A length below the buffer size means the whole path fit; for example, a 300-character path
      // first returns 301, then 300 once the buffer holds 301.
      if (length < found.size()) return std::filesystem::path(std::wstring(found.data(), length));
      found.resize(length);
    }
  }
  return fail(windows_impl::win32_error(ERROR_FILE_NOT_FOUND).context(std::string(name)));
}

}  // namespace

// Standard input and standard error always go to the null device; standard output goes to a pipe
// read into outcome.output when capture_output is set, and otherwise to the null device too.
Result<ToolOutcome> run_tool(std::string_view name, const std::vector<std::string>& arguments, bool capture_output) {
  auto program = find_on_path(name);
  if (!program) return fail(std::move(program.error()));
  auto null_device = windows_impl::open_null_device();
  if (!null_device) return fail(std::move(null_device.error()));

  UniqueHandle read_end;
  UniqueHandle write_end;
  if (capture_output) {
    SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return fail(windows_impl::last_error());
    read_end.reset(read);
    // Only the write end may pass to the child: the read end is made non-inheritable next, so the
    // child holds no copy that would keep the pipe open.
    write_end.reset(write);
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  }
  auto started = windows_impl::start_process(
      *program, arguments,
      {.input = null_device->get(), .output = capture_output ? write_end.get() : null_device->get(),
       .error = null_device->get()},
      CREATE_NO_WINDOW);
  if (!started) return fail(std::move(started.error()));
  const UniqueHandle process(started->hProcess);
  const UniqueHandle thread(started->hThread);
  // The parent's copy of the write end is closed once the child has its own, so ReadFile reports
  // the end of the pipe when the child exits.
  write_end.reset();

  ToolOutcome outcome;
  // Output is read to the end before the wait, so a child that fills the pipe is not left blocked
  // while this thread waits for it.
  if (capture_output) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) outcome.output.append(buffer, got);
  }
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  // Exit codes above INT_MAX become negative after the cast.
  outcome.exit_status = static_cast<int>(code);
  return outcome;
}

}  // namespace qor::platform
