#include "qor/platform/child_process.h"
#include "qor/platform/linux/pidfd.h"
#include "qor/platform/linux/unique_fd.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <utility>

namespace qor::platform {
namespace {

struct PipeEnds {
  linux_impl::UniqueFd read;
  linux_impl::UniqueFd write;
};

Result<PipeEnds> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::from_errno(errno));
  return PipeEnds{linux_impl::UniqueFd(fds[0]), linux_impl::UniqueFd(fds[1])};
}

// What the child reports through the status pipe when it cannot become the program.
struct ChildFailure {
  int step;
  int error;
};
enum ChildStep : int { kStepSetGroup = 1, kStepSetUser, kStepKeepCapabilities, kStepNoNewPrivileges, kStepExec };

// What a TUN tunnel needs of root's rights: its interface, routes and firewall rules, raw sockets
// bound to a device, ports below 1024.
constexpr std::array<int, 3> kTunnelCapabilities{CAP_NET_ADMIN, CAP_NET_RAW, CAP_NET_BIND_SERVICE};

[[noreturn]] void child_fail(int status_fd, int step) {
  const ChildFailure failure{step, errno};
  [[maybe_unused]] const auto written = ::write(status_fd, &failure, sizeof failure);
  ::_exit(127);
}

// Keeps exactly the tunnel's capabilities, in every set, ambient included, so that they survive
// the exec of a program without file capabilities.
bool keep_tunnel_capabilities() {
  __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets{};
  for (const int capability : kTunnelCapabilities) {
    auto& set = sets[CAP_TO_INDEX(capability)];
    set.effective |= CAP_TO_MASK(capability);
    set.permitted |= CAP_TO_MASK(capability);
    set.inheritable |= CAP_TO_MASK(capability);
  }
  if (::syscall(SYS_capset, &header, sets.data()) != 0) return false;
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) return false;
  for (const int capability : kTunnelCapabilities) {
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) != 0) return false;
  }
  return true;
}

// Takes on the user and group with the tunnel's capabilities alone, for good. Raw system calls: the
// C library's set-id calls would try to reach threads that do not exist in this child.
void become_tunnel_user(uid_t user, gid_t group, int status_fd) {
  if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, group, group, group) != 0) {
    child_fail(status_fd, kStepSetGroup);
  }
  // Without this, leaving root would empty the permitted set before the tunnel's part is kept.
  if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || ::syscall(SYS_setresuid, user, user, user) != 0) {
    child_fail(status_fd, kStepSetUser);
  }
  if (!keep_tunnel_capabilities()) child_fail(status_fd, kStepKeepCapabilities);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_fail(status_fd, kStepNoNewPrivileges);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void become_child(const ChildProcessOptions& options, char* const* argv, pid_t parent, int out_fd,
                               int err_fd, int status_fd) {
  // The agent blocks and handles stop signals itself; the program gets the defaults back.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  sigset_t nothing;
  sigemptyset(&nothing);
  ::sigprocmask(SIG_SETMASK, &nothing, nullptr);

  ::setpgid(0, 0);
  if (options.user_id) {
    become_tunnel_user(*options.user_id, options.group_id.value_or(*options.user_id), status_fd);
  } else if (options.group_id && ::setgid(static_cast<gid_t>(*options.group_id)) != 0) {
    child_fail(status_fd, kStepSetGroup);
  }
  // Only now: a change of identity clears the parent-death signal.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the request above took effect.
  if (::getppid() != parent) ::_exit(127);

  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  // Nothing else of the agent's (log files, sockets) reaches the program.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(argv[0], argv);
  child_fail(status_fd, kStepExec);
}

Error child_failure_error(const ChildFailure& failure, const ChildProcessOptions& options) {
  Error error = Error::from_errno(failure.error);
  switch (failure.step) {
    case kStepSetGroup:
      return std::move(error).context(
          "setgid(" + std::to_string(options.group_id.value_or(options.user_id.value_or(0))) + ")");
    case kStepSetUser: return std::move(error).context("setuid(" + std::to_string(options.user_id.value_or(0)) + ")");
    case kStepKeepCapabilities: return std::move(error).context("keep the network capabilities");
    case kStepNoNewPrivileges: return std::move(error).context("no_new_privs");
    default: return error;
  }
}

}  // namespace

std::string ExitStatus::to_string() const {
  if (code) return "exit code: " + std::to_string(*code);
  if (signal) {
    const char* name = ::sigabbrev_np(*signal);
    return "signal: " + std::to_string(*signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
  }
  return "unknown";
}

Result<ChildProcess> ChildProcess::spawn(const asio::any_io_executor& executor, const ChildProcessOptions& options) {
  auto out = make_pipe();
  if (!out) return fail(std::move(out.error()));
  auto err = make_pipe();
  if (!err) return fail(std::move(err.error()));
  auto status = make_pipe();
  if (!status) return fail(std::move(status.error()));

  // Everything the child needs is prepared before the fork: it may not allocate afterwards.
  std::vector<std::string> words{options.program.string()};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) return fail(Error::from_errno(errno));
  if (pid == 0) become_child(options, argv.data(), parent, out->write.get(), err->write.get(), status->write.get());

  out->write.reset();
  err->write.reset();
  status->write.reset();
  // The status pipe closes on a successful exec; a report means the program never started.
  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(status->read.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    ::waitpid(pid, nullptr, 0);
    return fail(child_failure_error(failure, options));
  }

  linux_impl::UniqueFd exit_watch(linux_impl::pidfd_open(pid));
  if (exit_watch.get() < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(Error::from_errno(error).context("pidfd_open"));
  }
  return ChildProcess(pid, asio::posix::stream_descriptor(executor, exit_watch.release()),
                      ProcessOutputStream(executor, out->read.release()),
                      ProcessOutputStream(executor, err->read.release()));
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || reaped_.load()) return;
  (void)kill();
  // A killed process is gone within moments; reaping it keeps no zombie behind.
  ::waitpid(pid_, nullptr, 0);
}

Status ChildProcess::send_signal(int signal) {
  // Through the pidfd, a reaped child's recycled pid can never be hit.
  if (::syscall(SYS_pidfd_send_signal, exit_watch_.native_handle(), signal, nullptr, 0) == 0 || errno == ESRCH) {
    return {};
  }
  return fail(Error::from_errno(errno));
}

Status ChildProcess::request_termination() { return send_signal(SIGTERM); }

Status ChildProcess::kill() {
  // Helpers the program started share its process group; they go with it.
  if (!reaped_.load()) ::kill(-pid_, SIGKILL);
  return send_signal(SIGKILL);
}

asio::awaitable<Result<ExitStatus>> ChildProcess::wait() {
  if (!reaped_.load()) {
    auto [ec] = co_await exit_watch_.async_wait(asio::posix::stream_descriptor::wait_read,
                                                 asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(Error::from_error_code(ec));
  }
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done != pid_) co_return fail(Error::from_errno(errno));
  reaped_.store(true);
  if (WIFEXITED(status)) co_return ExitStatus{.code = WEXITSTATUS(status), .signal = std::nullopt};
  co_return ExitStatus{.code = std::nullopt, .signal = WTERMSIG(status)};
}

std::string program_file_name(std::string_view stem) { return std::string(stem); }

}  // namespace qor::platform
