/*
 * Test helpers: a uniquely named temporary folder, child programs with output sent to a file and
 * an environment merged from this process's, a polling named-pipe client that buffers bytes and
 * splits lines, and small file, pipe-name and process checks. Program and PipeClient own their
 * handles and close them on destruction; Program also ends a child still running. PipeClient reads
 * only through fill, which polls with PeekNamedPipe so a read never blocks past its limit;
 * read_line and closed_by_server loop over fill until a line arrives, the pipe ends or the
 * deadline passes.
 */
#include "win_test_support.h"

#include <shlobj.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace qor::windows_testing {
namespace {

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// The current environment with `overrides` applied, as CreateProcessW wants it.
std::wstring environment_block(const std::map<std::wstring, std::wstring>& overrides) {
  // A map keeps the names sorted, and overrides replace the inherited value of the same name.
  std::map<std::wstring, std::wstring> merged;
  wchar_t* own = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    // The search starts at 1 so entries whose name itself begins with '=' keep that sign in the
    // name.
    const auto equals = text.find(L'=', 1);
    if (equals != std::wstring::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  ::FreeEnvironmentStringsW(own);
  for (const auto& [name, value] : overrides) merged[name] = value;
  std::wstring block;
  for (const auto& [name, value] : merged) block += name + L"=" + value + L'\0';
  // Each entry ends in a NUL; this extra NUL terminates the whole block as CreateProcessW expects.
  block += L'\0';
  return block;
}

}  // namespace

TempFolder::TempFolder() {
  // Process id plus a shared counter keep names apart within and across test processes, e.g.
  // qor-test-1234-0, then qor-test-1234-1.
  static std::atomic<unsigned> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("qor-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // Errors are swallowed so the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Program::Program(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                 const std::map<std::wstring, std::wstring>& environment, const std::filesystem::path& output_file)
    : output_file_(output_file) {
  // Inheritable so the child receives it as standard output and error; opened for appending,
  // created when absent, and shared for reading so output() can read it while the child runs.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output = ::CreateFileW(output_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the output file");
  // The program path is quoted for spaces; arguments are appended as given, so callers quote their
  // own.
  std::wstring line = quoted(program.wstring());
  for (const auto& argument : arguments) line += L" " + argument;
  std::wstring block = environment_block(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION started{};
  // Handle inheritance must be on for the redirected handles to reach the child; the wide
  // environment block needs CREATE_UNICODE_ENVIRONMENT.
  const BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, block.data(), nullptr,
                                   &startup, &started);
  ::CloseHandle(output);
  // The output handle is closed before this check, so no failure path leaks it; the child keeps
  // its own copy.
  if (!ok) throw std::runtime_error("cannot start " + program.string());
  ::CloseHandle(started.hThread);
  process_ = started.hProcess;
  pid_ = started.dwProcessId;
}

Program::~Program() {
  if (process_ == nullptr) return;
  // Only a child still running is terminated.
  if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) terminate();
  ::CloseHandle(process_);
}

std::optional<DWORD> Program::wait(std::chrono::milliseconds limit) {
  // A timeout or a failed wait both give nothing.
  if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return code;
}

// Exit code 9; waiting up to ten seconds lets the process end and release its files.
void Program::terminate() {
  ::TerminateProcess(process_, 9);
  ::WaitForSingleObject(process_, 10000);
}

std::string Program::output() const { return read_file(output_file_); }

std::optional<PipeClient> PipeClient::connect(const std::wstring& name, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tries again every 20 ms whether the pipe is missing or busy; the deadline is checked after
    // each attempt, so a zero limit still tries once.
    HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return PipeClient(pipe);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    ::Sleep(20);
  }
}

// The moved-from client keeps a null handle, so its destructor closes nothing.
PipeClient::PipeClient(PipeClient&& other) noexcept
    : pipe_(std::exchange(other.pipe_, nullptr)), pending_(std::move(other.pending_)), ended_(other.ended_) {}

PipeClient::~PipeClient() {
  if (pipe_ != nullptr) ::CloseHandle(pipe_);
}

void PipeClient::send_raw(const std::string& bytes) {
  DWORD written = 0;
  ::WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool PipeClient::fill(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    DWORD available = 0;
    // Peek fails once the server has closed or broken the pipe, which marks the stream ended.
    if (!::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) {
      ended_ = true;
      return false;
    }
    if (available > 0) {
      std::string chunk(available, '\0');
      DWORD got = 0;
      // Reads exactly what Peek reported as available, so the read does not block.
      if (!::ReadFile(pipe_, chunk.data(), available, &got, nullptr)) {
        ended_ = true;
        return false;
      }
      pending_.append(chunk.data(), got);
      return true;
    }
    // A timeout returns false but leaves ended_ clear, so callers can tell it from the end of the
    // stream.
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::Sleep(5);
  }
}

std::optional<std::string> PipeClient::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Buffered lines come out before any further read, so several lines arriving in one chunk are
    // returned one per call.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // An ended stream stops the loop even with time left.
    if (ended_ || left.count() <= 0 || !fill(left)) return std::nullopt;
  }
}

std::string PipeClient::ask(const std::string& line) {
  send_line(line);
  return read_line().value_or("<no reply>");
}

// fill's result is ignored here; only ended_ or the deadline stops the loop, and lines arriving
// meanwhile collect in pending_.
bool PipeClient::closed_by_server(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    fill(left);
  }
  return true;
}

std::filesystem::path local_app_data() {
  wchar_t* folder = nullptr;
  // The folder is created when absent; the returned text is freed with CoTaskMemFree.
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder))) {
    throw std::runtime_error("no local app data");
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

// A file that cannot be opened yields an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  // Missing parent folders are created first; an existing file is truncated.
  std::ofstream(path, std::ios::binary) << content;
}

std::wstring unique_pipe_name() {
  static std::atomic<unsigned> counter{0};
  return L"\\\\.\\pipe\\qor-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // The test is whether ntdll exports wine_get_version.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool process_running(DWORD pid) {
  // SYNCHRONIZE is enough to wait on the process; one that cannot be opened, gone or not
  // accessible, counts as not running.
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

}  // namespace qor::windows_testing
