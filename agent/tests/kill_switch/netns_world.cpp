/*
 * Builds and removes the two-namespace test network, and runs helper programs for it. Every
 * command goes through spawn, which forks it with standard output and error on one pipe.
 * run_command drains that pipe and reaps the child. BackgroundProcess reads only the first line
 * and leaves the process running until its destructor kills it. NetnsWorld runs `ip` commands
 * through step, which records the first failure in error_, then moves this process into home; the
 * destructor moves it back before deleting both namespaces.
 */
#include "netns_world.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace qor::testing {
namespace {

// The pointers point into the strings of `argv`, so those must outlive the result unchanged; the
// trailing nullptr ends the list as execvp requires.
std::vector<char*> c_argv(std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Forks `argv` with standard output and error on a new pipe; the read end goes to `*out`.
pid_t spawn(std::vector<std::string> argv, int* out) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd program, while the dup2 copies made in the
  // child lack the flag, so only descriptors 1 and 2 survive exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    auto pointers = c_argv(argv);
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  *out = fds[0];
  return pid;
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv) {
  int out = -1;
  const pid_t pid = spawn(argv, &out);
  CommandResult result;
  char buffer[4096];
  // Drains to end of file before waiting, so a child that writes more than the pipe holds cannot
  // block against a parent stuck in waitpid.
  ssize_t got = 0;
  while ((got = ::read(out, buffer, sizeof(buffer))) > 0) result.output.append(buffer, static_cast<std::size_t>(got));
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Signal deaths map to 128 plus the signal number, as shells report them: SIGKILL gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, std::optional<std::string> ready_line) {
  int out = -1;
  pid_ = spawn(argv, &out);
  if (!ready_line) {
    ready_ = true;
    ::close(out);
    return;
  }
  std::string seen;
  pollfd poll_fd{out, POLLIN, 0};
  // At most 50 polls of 100 ms, about 5 s, stopping once a newline has arrived; a poll that times
  // out just uses up a round.
  for (int round = 0; round < 50 && seen.find('\n') == std::string::npos; ++round) {
    if (::poll(&poll_fd, 1, 100) != 1) continue;
    char buffer[256];
    const ssize_t got = ::read(out, buffer, sizeof(buffer));
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out);
  // A prefix match on everything read, so a ready_line of "ready" matches "ready\n"; a different
  // first line, or none in time, leaves ready_ false.
  ready_ = seen.starts_with(*ready_line);
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::optional<std::string> NetnsWorld::unavailable_reason() {
  if (::geteuid() != 0) return "needs root to create network namespaces";
  if (run_command({"ip", "netns", "list"}).status != 0) return "`ip netns` is not available";
  if (run_command({"nft", "--version"}).status != 0) return "`nft` is not available";
  return std::nullopt;
}

NetnsWorld::NetnsWorld() {
  // The pid keeps names unique per test process; the link names stay short because Linux interface
  // names hold at most 15 characters.
  const std::string tag = std::to_string(::getpid());
  home_ = "qks-home-" + tag;
  peer_ = "qks-peer-" + tag;
  const std::string home_link = "qkh" + tag;
  const std::string peer_link = "qkp" + tag;
  original_netns_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  // The && chain stops at the first failing command; nodad makes the v6 addresses usable at once,
  // without duplicate address detection.
  const bool built = step({"ip", "netns", "add", home_}) && step({"ip", "netns", "add", peer_}) &&
                     step({"ip", "link", "add", home_link, "netns", home_, "type", "veth", "peer", "name", peer_link,
                           "netns", peer_}) &&
                     step({"ip", "-n", home_, "addr", "add", std::string(kHomeV4) + "/24", "dev", home_link}) &&
                     step({"ip", "-n", peer_, "addr", "add", std::string(kPeerV4) + "/24", "dev", peer_link}) &&
                     step({"ip", "-n", home_, "-6", "addr", "add", "fd00:231:7::1/64", "dev", home_link, "nodad"}) &&
                     step({"ip", "-n", peer_, "-6", "addr", "add", std::string(kPeerV6) + "/64", "dev", peer_link, "nodad"}) &&
                     step({"ip", "-n", home_, "link", "set", "lo", "up"}) &&
                     step({"ip", "-n", peer_, "link", "set", "lo", "up"}) &&
                     step({"ip", "-n", home_, "link", "set", home_link, "up"}) &&
                     step({"ip", "-n", peer_, "link", "set", peer_link, "up"});
  if (!built) return;
  const int home = ::open(("/run/netns/" + home_).c_str(), O_RDONLY | O_CLOEXEC);
  if (home < 0 || ::setns(home, CLONE_NEWNET) != 0) error_ = "cannot enter " + home_;
  if (home >= 0) ::close(home);
}

NetnsWorld::~NetnsWorld() {
  if (original_netns_ >= 0) {
    ::setns(original_netns_, CLONE_NEWNET);
    ::close(original_netns_);
  }
  run_command({"ip", "netns", "del", home_});
  run_command({"ip", "netns", "del", peer_});
}

std::vector<std::string> NetnsWorld::in_peer(std::vector<std::string> argv) const {
  argv.insert(argv.begin(), {"ip", "netns", "exec", peer_});
  return argv;
}

bool NetnsWorld::step(const std::vector<std::string>& argv) {
  const CommandResult result = run_command(argv);
  if (result.status == 0) return true;
  std::string command;
  for (const auto& argument : argv) command += argument + " ";
  error_ = command + "failed: " + result.output;
  return false;
}

}  // namespace qor::testing
