#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace qor::platform {

// Why the agent's pipe could not be opened.
struct PipeOpenFailure {
  // The pipe is not there yet, or every instance is busy: trying again shortly may succeed.
  bool retryable = false;
  int code = 0;             // the system's error number
  std::string description;  // the system's text for it
};

// The client's end of one connection to the agent's pipe, for blocking use on a worker thread.
// Closed on destruction.
class PipeConnection {
 public:
  static std::expected<PipeConnection, PipeOpenFailure> open(const std::filesystem::path& path);

  PipeConnection(PipeConnection&& other) noexcept;
  PipeConnection& operator=(PipeConnection&& other) noexcept;
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;
  ~PipeConnection();

  // Writes some of `bytes` and says how many; a failure carries the system's error number.
  std::expected<std::size_t, int> write_some(std::string_view bytes);
  // Writes what the pipe takes at once, never waiting: possibly none of `bytes` (then 0).
  std::expected<std::size_t, int> write_some_without_waiting(std::string_view bytes);
  // Reads what has arrived, up to the buffer's size; 0 once the agent has closed its end.
  std::expected<std::size_t, int> read_some(std::span<char> buffer);

 private:
  // A file descriptor here, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE there) when closed.
  explicit PipeConnection(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
  // Bytes written so far, where a write that must not wait needs to know how full the pipe may be.
  std::size_t written_ = 0;
};

// Whether the pipe at `path` has an instance free for a client within `limit`. Returns at once
// when there is no pipe at all.
bool wait_for_pipe(const std::filesystem::path& path, std::chrono::milliseconds limit);

// The system's own text for an error number.
std::string describe_system_error(int code);

}  // namespace qor::platform
