/*
 * Runs the agent binary in a throwaway folder under the temp directory holding its program data,
 * home, pipe path, session table and captured output. The constructor builds that folder with the
 * current user as console session 1. start forks the agent with an environment naming those paths,
 * and wait_exit or stop reaps it. The destructor kills a still-running agent and deletes the
 * folder.
 */
#include "agent_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "pipe_client.h"

namespace qor::testing {
namespace {

// A missing or unreadable file yields an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::filesystem::path AgentProcess::binary() { return QOR_AGENT_BINARY; }

AgentProcess::AgentProcess() {
  std::random_device random;
  // Short: a Unix socket path must fit in 108 bytes.
  root_ = std::filesystem::temp_directory_path() / ("qa-" + std::to_string(random() % 100000000));
  program_data_ = root_ / "pd";
  home_ = root_ / "home";
  pipe_ = root_ / "agent.sock";
  session_table_ = root_ / "sessions.json";
  output_file_ = root_ / "agent.out";
  std::filesystem::create_directories(program_data_);
  std::filesystem::create_directories(home_);
  write_session_table(1, "[{\"id\": 1, \"state\": \"active\", \"uid\": " + std::to_string(getuid()) +
                             ", \"gid\": " + std::to_string(getgid()) + ", \"home\": \"" + home_.string() + "\"}]");
}

AgentProcess::~AgentProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void AgentProcess::write_session_table(std::optional<unsigned> console, const std::string& sessions_json) {
  const std::string console_text = console ? std::to_string(*console) : "null";
  const auto temporary = session_table_.string() + ".tmp";
  // Written to a side file and renamed over the table, so the agent never reads a half-written
  // one; with no console the text is {"console": null, "sessions": ...}.
  std::ofstream(temporary) << "{\"console\": " << console_text << ", \"sessions\": " << sessions_json << "}";
  // An agent running as root trusts only a table that root alone can change.
  std::filesystem::permissions(temporary, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
  std::filesystem::rename(temporary, session_table_);
}

void AgentProcess::start(const Options& options) {
  // Options' variables replace defaults of the same name. These entries are the agent's whole
  // environment: nothing is inherited except PATH, which falls back to /usr/bin:/bin.
  std::map<std::string, std::string> environment{{"PROGRAMDATA", program_data_.string()},
                                                 {"QOR_AGENT_PIPE", pipe_.string()},
                                                 {"QOR_SESSION_TABLE", session_table_.string()},
                                                 {"NO_COLOR", "1"},
                                                 {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
  for (const auto& [name, value] : options.environment) environment[name] = value;
  std::vector<std::string> entries;
  // Prepared before fork, so the child only points at these strings.
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Truncated on each start, so output() covers only the latest run.
    const int out = ::open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string path = executable_.string();
    std::string foreground = "--foreground";
    std::vector<std::string> command = options.launcher;
    command.push_back(path);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    // --foreground goes last, after any launcher words and the agent path; execve does no PATH
    // search, so the first word must be a path to a program.
    if (!options.service_mode) argv.push_back(foreground.data());
    argv.push_back(nullptr);
    ::execve(argv.front(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (options.wait_for_pipe) {
    // Polls PipeClient::answers every 20 ms for up to 10 s.
    const bool ready = eventually([&] { return PipeClient::answers(pipe_); });
    if (!ready) throw std::runtime_error("agent pipe did not appear; output:\n" + output());
  }
}

std::optional<int> AgentProcess::wait_exit(std::chrono::milliseconds limit) {
  int status = 0;
  const bool exited = eventually(
      [&] {
        // WNOHANG keeps each poll from blocking; the loop ends only once this pid has been reaped.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        return done == pid_;
      },
      limit);
  if (!exited) return std::nullopt;
  // Forgetting the pid keeps the destructor from signalling a reaped, possibly reused, pid.
  pid_ = -1;
  // The same mapping as a shell: a death by SIGTERM gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> AgentProcess::stop(int signal, std::chrono::milliseconds limit) {
  ::kill(pid_, signal);
  return wait_exit(limit);
}

std::filesystem::path AgentProcess::token_file() const { return home_ / ".local" / "share" / "com.qor" / "agent.tok"; }

std::string AgentProcess::token() const { return read_file(token_file()); }

std::string AgentProcess::output() const { return read_file(output_file_); }

std::string AgentProcess::service_log() const {
  std::string text;
  const auto folder = program_data_ / "QOR" / "logs";
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // A missing log folder sets `ec` and leaves the list empty; files are sorted by name and joined
  // in that order.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) text += read_file(file);
  return text;
}

}  // namespace qor::testing
