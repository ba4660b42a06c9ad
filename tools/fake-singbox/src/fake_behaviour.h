#pragma once

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qor::fake_singbox {

// What the fake does, read from the optional top-level "fake_singbox" object of its configuration:
//
//   "stdout": ["text", ...]    lines printed on standard output at start-up
//   "stderr": ["text", ...]    lines printed on standard error at start-up
//   "print_lines": N           N numbered lines ("line 1" ...) on standard output at start-up
//   "exit_after_ms": N         exit by itself N ms after start-up (0: at once) ...
//   "exit_code": C             ... with this code (default 1)
//   "abort": true              ... by aborting (SIGABRT) instead of exiting
//   "ignore_sigterm": true     survive termination requests (only a kill ends it)
//   "pid_file": "PATH"         write the process id there at start-up
//   "create_tun": true         as root, create the "interface_name" of the first "tun" inbound
//
// Without the object it behaves like a healthy tunnel program: a few start-up lines on standard
// error, then it runs until terminated.
struct FakeBehaviour {
  std::vector<std::string> stdout_lines;
  std::vector<std::string> stderr_lines;
  unsigned print_lines = 0;
  std::optional<std::chrono::milliseconds> exit_after;
  int exit_code = 1;
  bool abort = false;
  bool ignore_sigterm = false;
  std::optional<std::string> pid_file;
  std::optional<std::string> tun_interface;  // set only when "create_tun" asks for it

  bool healthy() const;
};

// The behaviour a configuration asks for; the failure text says what is wrong with the object.
std::expected<FakeBehaviour, std::string> read_behaviour(const nlohmann::json& config);

}  // namespace qor::fake_singbox
