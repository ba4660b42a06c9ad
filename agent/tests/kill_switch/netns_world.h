#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qor::testing {

// Runs a program to its end; its exit status and what it wrote (standard output and error).
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run_command(const std::vector<std::string>& argv);

// A process the test started and ends by its pid (SIGKILL) when the object goes.
class BackgroundProcess {
 public:
  // Starts `argv`; waits (at most 5 s) for its first output line when `ready_line` is given.
  BackgroundProcess(const std::vector<std::string>& argv, std::optional<std::string> ready_line);
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess();

  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Two network namespaces made for one test and joined by a veth pair: "home", where the test
// process itself lives while the object exists (so everything it starts runs there too), and
// "peer", the only other host. Both are deleted, and the test process returns to its own
// namespace, when the object goes.
//   home 10.231.7.1/24 fd00:231:7::1/64  <->  peer 10.231.7.2/24 fd00:231:7::2/64
class NetnsWorld {
 public:
  static constexpr const char* kHomeV4 = "10.231.7.1";
  static constexpr const char* kPeerV4 = "10.231.7.2";
  static constexpr const char* kPeerV6 = "fd00:231:7::2";

  // Why this machine cannot host the world (not root, no `ip netns`), or nothing when it can.
  static std::optional<std::string> unavailable_reason();

  NetnsWorld();
  NetnsWorld(const NetnsWorld&) = delete;
  NetnsWorld& operator=(const NetnsWorld&) = delete;
  ~NetnsWorld();

  // False when setting up failed; `error()` says what.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // `argv` run inside the peer namespace.
  std::vector<std::string> in_peer(std::vector<std::string> argv) const;

 private:
  bool step(const std::vector<std::string>& argv);

  std::string home_;
  std::string peer_;
  int original_netns_ = -1;
  std::string error_;
};

}  // namespace qor::testing
