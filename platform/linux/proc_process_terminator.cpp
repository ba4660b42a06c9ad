#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qor/platform/process_terminator.h"

namespace qor::platform {
namespace {

struct RunningProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  // Ticks since boot when the process started: with the pid, it names one process for good.
  unsigned long long start_time = 0;
  std::optional<std::filesystem::path> program;
};

// "pid (name) state ppid ... starttime ...", where the name may hold spaces and parentheses.
std::optional<RunningProcess> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  std::string state;
  RunningProcess process;
  process.pid = pid;
  fields >> state >> process.parent;
  // Fields 5 to 21 come between the parent and the start time.
  std::string skipped;
  for (int field = 5; field <= 21; ++field) fields >> skipped;
  fields >> process.start_time;
  if (!fields) return std::nullopt;
  return process;
}

std::optional<std::filesystem::path> program_of(pid_t pid) {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  // A program file replaced or removed since the start still counts as where it was.
  constexpr std::string_view kDeleted = " (deleted)";
  if (std::string text = program.string(); text.ends_with(kDeleted)) {
    program = text.substr(0, text.size() - kDeleted.size());
  }
  return program;
}

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> processes;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    const auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || last != name.data() + name.size()) continue;
    auto process = read_stat(pid);
    if (!process) continue;
    process->program = program_of(pid);
    processes.push_back(std::move(*process));
  }
  return processes;
}

bool lies_in(const std::filesystem::path& program, const std::filesystem::path& folder) {
  const auto [folder_end, program_rest] = std::ranges::mismatch(folder, program);
  return folder_end == folder.end() && program_rest != program.end();
}

// The processes running a program in `folder`, and all their descendants, but never `self`.
std::vector<RunningProcess> installation_processes(const std::vector<RunningProcess>& processes,
                                                   const std::filesystem::path& folder, pid_t self) {
  std::multimap<pid_t, const RunningProcess*> children;
  for (const auto& process : processes) children.emplace(process.parent, &process);
  std::vector<const RunningProcess*> pending;
  for (const auto& process : processes) {
    if (process.program && lies_in(*process.program, folder)) pending.push_back(&process);
  }
  std::set<pid_t> seen;
  std::vector<RunningProcess> found;
  while (!pending.empty()) {
    const RunningProcess* process = pending.back();
    pending.pop_back();
    if (process->pid == self || !seen.insert(process->pid).second) continue;
    found.push_back(*process);
    const auto [first, last] = children.equal_range(process->pid);
    for (auto child = first; child != last; ++child) pending.push_back(child->second);
  }
  return found;
}

bool is_unchanged(const RunningProcess& process) {
  const auto now = read_stat(process.pid);
  return now && now->start_time == process.start_time;
}

// Kills the process only while it is still the one that was found: the handle pins the pid, and
// the start time shows that it was not reused in the meantime. Kernels without process handles
// (before 5.3) get the same check with a plain kill right after it.
void kill_if_unchanged(const RunningProcess& process) {
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
  if (handle < 0) {
    if (errno == ENOSYS && is_unchanged(process)) ::kill(process.pid, SIGKILL);
    return;
  }
  if (is_unchanged(process)) (void)::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
  ::close(handle);
}

// Finds the installation's processes in /proc and kills them with SIGKILL.
class ProcProcessTerminator final : public ProcessTerminator {
 public:
  void end_programs_in(const std::filesystem::path& folder) override {
    // Programs are seen by their resolved paths.
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(folder, ec);
    if (ec) resolved = folder.lexically_normal();
    if (!resolved.has_filename()) resolved = resolved.parent_path();
    for (const auto& process : installation_processes(running_processes(), resolved, ::getpid())) {
      kill_if_unchanged(process);
    }
  }
};

}  // namespace

std::unique_ptr<ProcessTerminator> make_system_process_terminator() {
  return std::make_unique<ProcProcessTerminator>();
}

}  // namespace qor::platform
