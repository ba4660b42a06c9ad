#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/error.h"
#include "qor/platform/native_streams.h"

namespace qor::platform {

// How a child process ended: by itself with an exit code, or by a signal.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;

  // "exit code: 1", or "signal: 9 (KILL)".
  std::string to_string() const;
};

// ProcessOutputStream (native_streams.h) is one of a child's output streams, read with asio's
// stream operations.

struct ChildProcessOptions {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program name
  // The group the child runs with; changing it needs the privilege to do so.
  std::optional<unsigned> group_id;
  // The user the child runs as instead of this process's (root's), with `group_id` (or the group of
  // the same number) and no supplementary groups. It keeps only the rights a TUN tunnel needs, on
  // Linux CAP_NET_ADMIN, CAP_NET_RAW and CAP_NET_BIND_SERVICE as ambient capabilities, and can
  // never gain more (no_new_privs). Ignored where the system has no such accounts (Windows).
  std::optional<unsigned> user_id;
};

// A child started with piped standard output and error and with the parent's standard input,
// environment and working directory. It starts with the default signal handling, in its own process
// group (so a Ctrl+C at the console reaches the parent only), and is tied to the parent's life: it is
// killed when the parent dies in any way, and when this object is destroyed while it still runs.
// On Linux "the parent" is the thread that called spawn(): call it from a thread that lives as long
// as the process, such as a worker of the agent's runtime.
class ChildProcess {
 public:
  // Fails with the system's reason when the program cannot be started.
  static Result<ChildProcess> spawn(const asio::any_io_executor& executor, const ChildProcessOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child that was not waited for.
  ~ChildProcess();

  int pid() const { return pid_; }

  // Why the child is tied to this process's life only through this object (it is then not ended
  // when this process crashes), where tying it could fail; nothing when it is tied.
  const std::optional<Error>& tie_failure() const { return tie_failure_; }

  // Each stream is handed out once; later calls give nothing.
  std::optional<ProcessOutputStream> take_stdout();
  std::optional<ProcessOutputStream> take_stderr();

  // Asks the child to end; it may ignore the request. An exited child is not an error.
  Status request_termination();
  // Ends the child and the rest of its process group at once. An exited child is not an error.
  Status kill();

  // Waits until the child exits and reaps it. One waiter at a time.
  asio::awaitable<Result<ExitStatus>> wait();

 private:
  ChildProcess(int pid, ProcessExitWatch exit_watch, ProcessOutputStream out, ProcessOutputStream err);
  Status send_signal(int signal);

  int pid_;
  ProcessExitWatch exit_watch_;  // signals once the child has exited
  std::optional<ProcessOutputStream> stdout_;
  std::optional<ProcessOutputStream> stderr_;
  std::atomic<bool> reaped_{false};
  std::optional<Error> tie_failure_;
};

// The file name of a program on this system ("sing-box" here, "sing-box.exe" on Windows).
std::string program_file_name(std::string_view stem);

}  // namespace qor::platform
