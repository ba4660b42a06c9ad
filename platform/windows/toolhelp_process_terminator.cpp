#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "qor/platform/process_terminator.h"
#include "qor/platform/windows/unique_handle.h"

namespace qor::platform {
namespace {

using windows_impl::UniqueHandle;

struct RunningProcess {
  DWORD pid = 0;
  DWORD parent = 0;
};

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> processes;
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
  }
  return processes;
}

// An open process, pinned by its handle for as long as it is held.
struct OpenProcess {
  UniqueHandle handle;
  std::optional<std::filesystem::path> program;
  ULONGLONG created = 0;
};

std::optional<OpenProcess> open_process(DWORD pid) {
  UniqueHandle handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid));
  if (!handle.valid()) return std::nullopt;
  OpenProcess process{.handle = std::move(handle), .program = std::nullopt, .created = 0};
  std::vector<wchar_t> buffer(32768);
  DWORD length = static_cast<DWORD>(buffer.size());
  if (::QueryFullProcessImageNameW(process.handle.get(), 0, buffer.data(), &length)) {
    process.program = std::filesystem::path(std::wstring(buffer.data(), length));
  }
  FILETIME created{}, exited{}, kernel{}, user{};
  if (::GetProcessTimes(process.handle.get(), &created, &exited, &kernel, &user)) {
    process.created = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }
  return process;
}

// Windows compares file names without regard to case.
bool lies_in(const std::filesystem::path& program, const std::filesystem::path& folder) {
  const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
  };
  const auto [folder_end, program_rest] = std::ranges::mismatch(folder, program, same);
  return folder_end == folder.end() && program_rest != program.end();
}

// Finds the installation's processes with a Toolhelp snapshot and ends them with TerminateProcess.
class ToolhelpProcessTerminator final : public ProcessTerminator {
 public:
  void end_programs_in(const std::filesystem::path& folder) override {
    // The installation folder comes from a program path the system gave, as the programs' do.
    std::error_code ec;
    auto resolved = std::filesystem::absolute(folder, ec).lexically_normal();
    if (!resolved.has_filename()) resolved = resolved.parent_path();

    const auto processes = running_processes();
    const DWORD self = ::GetCurrentProcessId();
    // Each process is held open from when it is looked at until it is ended, so its id cannot
    // pass to another process in between.
    std::map<DWORD, OpenProcess> targets;
    std::vector<DWORD> unexplored;  // targets whose children are still to be found
    for (const auto& process : processes) {
      if (process.pid == self) continue;
      auto opened = open_process(process.pid);
      if (opened && opened->program && lies_in(*opened->program, resolved)) {
        targets.emplace(process.pid, std::move(*opened));
        unexplored.push_back(process.pid);
      }
    }
    std::multimap<DWORD, DWORD> children;
    for (const auto& process : processes) children.emplace(process.parent, process.pid);
    while (!unexplored.empty()) {
      const DWORD parent = unexplored.back();
      unexplored.pop_back();
      const ULONGLONG parent_created = targets.at(parent).created;
      const auto [first, last] = children.equal_range(parent);
      for (auto child = first; child != last; ++child) {
        if (child->second == self || targets.contains(child->second)) continue;
        auto opened = open_process(child->second);
        // A parent id may be stale (the parent ended and its id was reused): a real child was
        // created after its parent.
        if (!opened || opened->created < parent_created) continue;
        targets.emplace(child->second, std::move(*opened));
        unexplored.push_back(child->second);
      }
    }
    for (auto& [pid, process] : targets) (void)::TerminateProcess(process.handle.get(), 1);
  }
};

}  // namespace

std::unique_ptr<ProcessTerminator> make_system_process_terminator() {
  return std::make_unique<ToolhelpProcessTerminator>();
}

}  // namespace qor::platform
