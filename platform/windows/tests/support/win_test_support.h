#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor::windows_testing {

// A private folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A started program with its standard output and error in a file; terminated by its handle
// when still running at destruction.
class Program {
 public:
  Program(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
          const std::map<std::wstring, std::wstring>& environment, const std::filesystem::path& output_file);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // The exit code, or nothing when it still runs after `limit`.
  std::optional<DWORD> wait(std::chrono::milliseconds limit);
  void terminate();
  DWORD pid() const { return pid_; }
  std::string output() const;

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::filesystem::path output_file_;
};

// A blocking client of a named pipe.
class PipeClient {
 public:
  // Nothing when the pipe does not exist or stays busy.
  static std::optional<PipeClient> connect(const std::wstring& name,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10));
  PipeClient(PipeClient&& other) noexcept;
  PipeClient& operator=(PipeClient&&) = delete;
  PipeClient(const PipeClient&) = delete;
  ~PipeClient();

  void send_raw(const std::string& bytes);
  void send_line(const std::string& line) { send_raw(line + "\n"); }
  // The next line without its line feed; nothing at the end of the stream or after `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Sends `line` and returns the reply line ("<no reply>" when none comes).
  std::string ask(const std::string& line);
  // True when the server closed the pipe within `limit` (after any pending lines were read).
  bool closed_by_server(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  explicit PipeClient(HANDLE pipe) : pipe_(pipe) {}
  // Reads what is there; false at the end of the stream or after `limit`.
  bool fill(std::chrono::milliseconds limit);
  HANDLE pipe_;
  std::string pending_;
  bool ended_ = false;
};

// The interactive user's local application data, as the system resolves it for this process.
std::filesystem::path local_app_data();
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// A pipe name no other test uses.
std::wstring unique_pipe_name();
// Whether the tests run under Wine rather than on Windows itself.
bool running_under_wine();
// Whether the process with this id still runs.
bool process_running(DWORD pid);

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::Sleep(20);
  }
  return true;
}

}  // namespace qor::windows_testing
