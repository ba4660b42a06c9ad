// Child processes on Windows: output over overlapped pipes on the completion port, and a job
// object that ends the child whenever this process ends, however it ends.
#include "qor/platform/child_process.h"

#include <windows.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <utility>

#include "qor/platform/windows/process_start.h"
#include "qor/platform/windows/unique_handle.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

using windows_impl::UniqueHandle;

constexpr UINT kTerminatedExitCode = 1;
constexpr DWORD kPipeBuffer = 8192;

// A pipe whose reading end supports overlapped I/O (anonymous pipes do not) and whose writing
// end the child inherits.
struct OutputPipe {
  UniqueHandle read;
  UniqueHandle write;
};

Result<OutputPipe> make_output_pipe() {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\qor-child-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1));
  UniqueHandle read(::CreateNamedPipeW(name.c_str(),
                                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       kPipeBuffer, kPipeBuffer, 0, nullptr));
  if (!read.valid()) return fail(windows_impl::last_error().context("CreateNamedPipeW"));
  SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  UniqueHandle write(
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write.valid()) return fail(windows_impl::last_error().context("open pipe for writing"));
  return OutputPipe{std::move(read), std::move(write)};
}

// A job that terminates its processes when its last handle closes. The handle is never closed
// while we run, so the job ends with this process, a crash included. Each child gets its own.
Status tie_to_this_process(HANDLE process) {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return fail("CreateJobObjectW failed: " + windows_impl::error_text(::GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    return fail("SetInformationJobObject failed: " + windows_impl::error_text(::GetLastError()));
  }
  if (!::AssignProcessToJobObject(job.get(), process)) {
    return fail("AssignProcessToJobObject failed: " + windows_impl::error_text(::GetLastError()));
  }
  job.release();
  return {};
}

// The agent's own standard input, or the null device when it has none (as a service).
Result<UniqueHandle> child_input() {
  const HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
  if (own != nullptr && own != INVALID_HANDLE_VALUE) {
    if (auto copy = windows_impl::inheritable_copy(own); copy) return copy;
  }
  return windows_impl::open_null_device();
}

}  // namespace

std::string ExitStatus::to_string() const {
  if (code) return "exit code: " + std::to_string(*code);
  return "unknown";
}

Result<ChildProcess> ChildProcess::spawn(const asio::any_io_executor& executor, const ChildProcessOptions& options) {
  auto out = make_output_pipe();
  if (!out) return fail(std::move(out.error()));
  auto err = make_output_pipe();
  if (!err) return fail(std::move(err.error()));
  auto input = child_input();
  if (!input) return fail(std::move(input.error()));

  // Suspended until it sits in its job, so not even its first instructions run untied. Its own
  // process group keeps a Ctrl+C at the console from reaching it.
  auto started = windows_impl::start_process(
      options.program, options.arguments,
      {.input = input->get(), .output = out->write.get(), .error = err->write.get()},
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP);
  if (!started) return fail(std::move(started.error()));
  UniqueHandle process(started->hProcess);
  const UniqueHandle thread(started->hThread);
  const Status tied = tie_to_this_process(process.get());
  ::ResumeThread(thread.get());

  ChildProcess child(static_cast<int>(started->dwProcessId), ProcessExitWatch(executor, process.release()),
                     ProcessOutputStream(executor, out->read.release()),
                     ProcessOutputStream(executor, err->read.release()));
  if (!tied) child.tie_failure_ = tied.error();
  return child;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || reaped_.load() || !exit_watch_.is_open()) return;
  (void)kill();
  ::WaitForSingleObject(exit_watch_.native_handle(), INFINITE);
}

// There is no request a windowless child must answer; ending it is the only way, as in kill().
Status ChildProcess::request_termination() { return kill(); }

Status ChildProcess::kill() {
  if (::TerminateProcess(exit_watch_.native_handle(), kTerminatedExitCode)) return {};
  const DWORD error = ::GetLastError();
  // Terminating a process that has already ended is refused; it is no failure here.
  if (::WaitForSingleObject(exit_watch_.native_handle(), 0) == WAIT_OBJECT_0) return {};
  return fail(windows_impl::win32_error(error));
}

asio::awaitable<Result<ExitStatus>> ChildProcess::wait() {
  if (!reaped_.load()) {
    auto [ec] = co_await exit_watch_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(Error::from_error_code(ec));
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(exit_watch_.native_handle(), &code)) co_return fail(windows_impl::last_error());
  reaped_.store(true);
  co_return ExitStatus{.code = static_cast<int>(code), .signal = std::nullopt};
}

std::string program_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

}  // namespace qor::platform
