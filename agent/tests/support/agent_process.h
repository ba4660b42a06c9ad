#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor::testing {

// The real QOR.Agent binary, run in a private world: its own PROGRAMDATA, pipe path, session
// table (the current user at the console as session 1) and home folder. Ended by its pid.
class AgentProcess {
 public:
  struct Options {
    bool service_mode = false;                    // no "--foreground"; needs a NOTIFY_SOCKET in `environment`
    std::map<std::string, std::string> environment;  // added to, or replacing, the defaults
    bool wait_for_pipe = true;
    std::vector<std::string> launcher;  // a command that runs the agent, its path and arguments appended
  };

  AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;
  // Kills the agent (SIGKILL) when it still runs and removes the private world.
  ~AgentProcess();

  // The program later starts run instead of binary() (a copy in an installation folder).
  void use_executable(std::filesystem::path executable) { executable_ = std::move(executable); }

  // Starts the agent; with wait_for_pipe, returns once it answers on its pipe (and so has written
  // the session tokens).
  void start(const Options& options);
  void start() { start(Options{}); }

  // Sends `signal` and waits (up to `limit`) for the exit; the exit status, or nothing on time-out.
  std::optional<int> stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

  // Rewrites the session table; `console` nothing means nobody at the console.
  void write_session_table(std::optional<unsigned> console, const std::string& sessions_json);

  std::string token() const;                 // the token file of session 1
  std::filesystem::path token_file() const;  // where session 1's token file lives
  std::string output() const;                // standard output and error so far (foreground log)
  std::string service_log() const;           // all daily log files of service mode, concatenated

  pid_t pid() const { return pid_; }
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& pipe_path() const { return pipe_; }
  const std::filesystem::path& program_data() const { return program_data_; }
  const std::filesystem::path& home() const { return home_; }

  static std::filesystem::path binary();

 private:
  std::filesystem::path root_;
  std::filesystem::path program_data_;
  std::filesystem::path home_;
  std::filesystem::path pipe_;
  std::filesystem::path session_table_;
  std::filesystem::path output_file_;
  std::filesystem::path executable_ = binary();
  pid_t pid_ = -1;
};

// Waits until `condition` holds, polling; false when `limit` passes first.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    struct timespec pause {0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

}  // namespace qor::testing
