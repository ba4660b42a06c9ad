#include "qor/platform/detached_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "qor/platform/tool_runner.h"

extern char** environ;

namespace qor::platform {
namespace {

// argv/envp as the exec call wants them, built before forking: after fork in a threaded
// process only async-signal-safe calls are allowed.
class ArgumentVector {
 public:
  explicit ArgumentVector(std::vector<std::string> items) : items_(std::move(items)) {
    for (auto& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  bool valid() const { return ends_[0] >= 0; }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_write() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }
  void close_read() {
    if (ends_[0] >= 0) ::close(ends_[0]);
    ends_[0] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
};

[[noreturn]] void report_and_exit(int report_fd, int error) {
  (void)!::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

// Runs in the grandchild: a fresh process in its own session, orphaned at once.
[[noreturn]] void become_program(const DetachedLaunch& launch, const char* program, const char* working_folder,
                                 const ArgumentVector& argv, const ArgumentVector* envp, int report_fd) {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) report_and_exit(report_fd, errno);
  for (int target = 0; target <= 2; ++target) {
    if (::dup2(null_fd, target) < 0) report_and_exit(report_fd, errno);
  }
  // Nothing of the starter leaks into the program, except the channel that reports exec failures.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) ::signal(signal_number, SIG_DFL);
  }

  if (launch.credentials) {
    const gid_t gid = launch.credentials->gid;
    if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(launch.credentials->uid) != 0) {
      report_and_exit(report_fd, errno);
    }
  }
  if (::chdir(working_folder) != 0) report_and_exit(report_fd, errno);
  ::execve(program, argv.get(), envp != nullptr ? envp->get() : environ);
  report_and_exit(report_fd, errno);
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = folders.find(':');
    const auto folder = folders.substr(0, colon);
    if (!folder.empty()) {
      auto candidate = std::filesystem::path(folder) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

// systemd names every service run in INVOCATION_ID.
bool runs_as_systemd_service() {
  const char* invocation = std::getenv("INVOCATION_ID");
  return invocation != nullptr && *invocation != '\0';
}

// What systemd sets for each service run by itself; the new service gets its own.
bool set_by_systemd_for_each_service(std::string_view entry) {
  static constexpr std::string_view kNames[] = {
      "INVOCATION_ID", "JOURNAL_STREAM", "NOTIFY_SOCKET",  "SYSTEMD_EXEC_PID", "MAINPID",         "MANAGERPID",
      "WATCHDOG_PID",  "WATCHDOG_USEC",  "LISTEN_PID",     "LISTEN_FDS",       "LISTEN_FDNAMES",  "RUNTIME_DIRECTORY",
      "STATE_DIRECTORY", "LOGS_DIRECTORY", "CACHE_DIRECTORY", "CONFIGURATION_DIRECTORY", "CREDENTIALS_DIRECTORY"};
  const auto name = entry.substr(0, entry.find('='));
  return std::ranges::find(kNames, name) != std::end(kNames);
}

// A service's processes share its control group, which a stop ends as a whole, and its sandbox (a
// read-only system, a narrow set of capabilities), which a program that replaces the installation
// must not inherit. So the program runs as a transient service of its own, started by systemd
// itself, in the environment it would have had; with KillMode=process, whatever it starts in turn
// (the desktop app, relaunched) outlives it. systemd-run returns once the program is running.
Status start_as_transient_service(const DetachedLaunch& launch) {
  if (!find_on_path("systemd-run")) return fail("systemd-run not found");
  std::vector<std::string> arguments{"--quiet", "--collect", "--service-type=exec", "--property=KillMode=process",
                                     "--working-directory=" + launch.working_folder.string()};
  if (launch.credentials) {
    arguments.push_back("--uid=" + std::to_string(launch.credentials->uid));
    arguments.push_back("--gid=" + std::to_string(launch.credentials->gid));
  }
  std::vector<std::string> environment;
  if (launch.environment) {
    environment = *launch.environment;
  } else {
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  }
  for (const std::string& entry : environment) {
    if (entry.find('=') != std::string::npos && !set_by_systemd_for_each_service(entry)) {
      arguments.push_back("--setenv=" + entry);
    }
  }
  arguments.push_back("--");
  arguments.push_back(launch.program.string());
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  auto outcome = run_tool("systemd-run", arguments, false);
  if (!outcome) return fail(std::move(outcome.error()).context("systemd-run"));
  if (outcome->exit_status != 0) return fail("systemd-run ended with status " + std::to_string(outcome->exit_status));
  return {};
}

}  // namespace

Status start_detached(const DetachedLaunch& launch) {
  if (launch.break_away && runs_as_systemd_service()) return start_as_transient_service(launch);
  const std::filesystem::path& executable = launch.program;
  std::vector<std::string> arguments{launch.program.string()};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  const ArgumentVector argv(std::move(arguments));
  std::optional<ArgumentVector> envp;
  if (launch.environment) envp.emplace(*launch.environment);
  const std::string program = executable.string();
  const std::string working_folder = launch.working_folder.string();

  Pipe report;
  if (!report.valid()) return fail(Error::from_errno(errno));

  const pid_t child = ::fork();
  if (child < 0) return fail(Error::from_errno(errno));
  if (child == 0) {
    report.close_read();
    // A new session without a terminal; the grandchild is then orphaned and adopted by init,
    // so the starter's exit or stop never reaches it.
    if (::setsid() < 0) report_and_exit(report.write_end(), errno);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) report_and_exit(report.write_end(), errno);
    if (grandchild > 0) ::_exit(0);
    become_program(launch, program.c_str(), working_folder.c_str(), argv, envp ? &*envp : nullptr,
                   report.write_end());
  }

  report.close_write();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The channel closes without data when exec succeeded (close-on-exec), else carries errno.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report.read_end(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) return fail(Error::from_errno(error));
  return {};
}

}  // namespace qor::platform
