/*
 * Runs an external tool looked up through PATH with posix_spawnp, passing this process's
 * environment. stdin and stderr go to /dev/null, and stdout is either captured through a pipe or
 * discarded. The child gets an empty signal mask and default handling for SIGINT, SIGTERM and
 * SIGPIPE. run_tool reads all captured output, then waits for the child and returns the output
 * with a decoded exit status. SpawnSetup owns the spawn attribute and file-action objects for the
 * duration of the call.
 */
#include "qor/platform/tool_runner.h"
#include "qor/platform/linux/unique_fd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

// The current process environment, handed to the child unchanged.
extern char** environ;

namespace qor::platform {
namespace {

// posix_spawn's attribute and file-action objects, released on scope exit.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// A normal exit gives its code (exit 3 gives 3); death by a signal gives 128 plus its number
// (SIGKILL, 9, gives 137); anything else gives -1.
int decode_wait_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<ToolOutcome> run_tool(std::string_view name, const std::vector<std::string>& arguments, bool capture_output) {
  std::string program(name);
  std::vector<char*> argv;
  argv.push_back(program.data());
  // argv needs mutable char pointers, so the arguments are copied and argv[0] is the tool name;
  // the copies outlive the spawn.
  std::vector<std::string> owned_arguments = arguments;
  for (auto& argument : owned_arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the child; dup2 gives stdout a copy without the flag.
  if (capture_output && ::pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(Error::from_errno(errno));
  linux_impl::UniqueFd read_end(pipe_ends[0]);
  linux_impl::UniqueFd write_end(pipe_ends[1]);

  SpawnSetup setup;
  // The caller may hold stop requests blocked; the tool gets the default handling back.
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(setup.attributes(), &empty_mask);
  posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
  // Without these flags, posix_spawn ignores the mask and default-signal settings above.
  posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture_output) {
    posix_spawn_file_actions_adddup2(setup.actions(), write_end.get(), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  pid_t pid = -1;
  if (const int failed = posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
      failed != 0) {
    return fail(Error::from_errno(failed));
  }
  // The parent must close its write end; otherwise the read loop never sees end of file after the
  // child exits.
  write_end.reset();

  ToolOutcome outcome;
  if (capture_output) {
    char buffer[4096];
    for (;;) {
      // All output is read before waitpid, so a child filling the pipe is never left blocked.
      const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
      if (got > 0) {
        outcome.output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure is returned as an error.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
  outcome.exit_status = decode_wait_status(status);
  return outcome;
}

}  // namespace qor::platform
