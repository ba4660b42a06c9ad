// The desktop app's end of the agent's named pipe: blocking handles, used on a worker thread.
#include "qor/platform/pipe_connection.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <limits>
#include <utility>

#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// What the client asks of the pipe: reading and writing its data, nothing else. In particular not
// GENERIC_WRITE, whose FILE_APPEND_DATA is the right to create pipe instances, which the agent's
// pipe grants no client.
constexpr DWORD kClientAccess = GENERIC_READ | FILE_WRITE_DATA;

// The agent may learn who we are but may not act as us.
constexpr DWORD kClientFlags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

DWORD chunk_size(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

}  // namespace

std::expected<PipeConnection, PipeOpenFailure> PipeConnection::open(const std::filesystem::path& path) {
  const HANDLE pipe = ::CreateFileW(path.c_str(), kClientAccess, 0, nullptr, OPEN_EXISTING, kClientFlags, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Every instance busy, or no instance at all yet: the agent is busy, starting or stopping.
    const bool retryable = code == ERROR_PIPE_BUSY || code == ERROR_FILE_NOT_FOUND;
    return std::unexpected(PipeOpenFailure{
        .retryable = retryable, .code = static_cast<int>(code), .description = describe_system_error(static_cast<int>(code))});
  }
  // The agent's pipe is a byte pipe and a new client handle reads in byte mode: nothing to set.
  return PipeConnection(reinterpret_cast<std::intptr_t>(pipe));
}

PipeConnection::PipeConnection(PipeConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), written_(std::exchange(other.written_, 0)) {}

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(native(handle_));
    handle_ = std::exchange(other.handle_, -1);
    written_ = std::exchange(other.written_, 0);
  }
  return *this;
}

PipeConnection::~PipeConnection() {
  if (handle_ != -1) ::CloseHandle(native(handle_));
}

std::expected<std::size_t, int> PipeConnection::write_some(std::string_view bytes) {
  DWORD written = 0;
  if (!::WriteFile(native(handle_), bytes.data(), chunk_size(bytes.size()), &written, nullptr)) {
    return std::unexpected(static_cast<int>(::GetLastError()));
  }
  written_ += written;
  return written;
}

// A blocking pipe handle cannot be asked not to wait (that needs FILE_WRITE_ATTRIBUTES, which the
// client does not hold), but a write that fits into the pipe's buffer returns at once. The agent's
// buffer holds at least what it was created with; whatever it has read since only adds room, so
// writing no more than the buffer minus all this connection has written never waits.
std::expected<std::size_t, int> PipeConnection::write_some_without_waiting(std::string_view bytes) {
  DWORD outgoing = 0;
  DWORD incoming = 0;
  if (!::GetNamedPipeInfo(native(handle_), nullptr, &outgoing, &incoming, nullptr)) {
    return std::unexpected(static_cast<int>(::GetLastError()));
  }
  // Which of the two a client's handle reports as its own direction is not documented: the smaller.
  const std::size_t buffer = std::min(outgoing, incoming);
  const std::size_t room = buffer > written_ ? buffer - written_ : 0;
  if (room == 0 || bytes.empty()) return 0;
  return write_some(bytes.substr(0, std::min(room, bytes.size())));
}

std::expected<std::size_t, int> PipeConnection::read_some(std::span<char> buffer) {
  DWORD got = 0;
  if (!::ReadFile(native(handle_), buffer.data(), chunk_size(buffer.size()), &got, nullptr)) {
    const DWORD code = ::GetLastError();
    // The agent closed its end: the end of its replies.
    if (code == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(static_cast<int>(code));
  }
  return got;
}

bool wait_for_pipe(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  // Returns at once with ERROR_FILE_NOT_FOUND when the pipe has no instance at all.
  return ::WaitNamedPipeW(path.c_str(), static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(limit.count(), 1))) != 0;
}

std::string describe_system_error(int code) {
  if (code == 0) return "ERROR_SUCCESS";
  wchar_t text[512];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(code), 0, text, static_cast<DWORD>(std::size(text)), nullptr);
  if (length == 0) return "";
  std::wstring_view message(text, length);
  while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
  while (!message.empty() && std::iswspace(message.front())) message.remove_prefix(1);
  return windows_impl::to_utf8(message);
}

}  // namespace qor::platform
