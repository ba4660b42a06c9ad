#include "qor/platform/pipe_connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "qor/platform/linux/unique_fd.h"

namespace qor::platform {
namespace {

using linux_impl::UniqueFd;
using SteadyClock = std::chrono::steady_clock;

// How often a probe looks again while every instance is busy.
constexpr auto kBusyRecheck = std::chrono::milliseconds(10);

// No socket file yet, nobody listening on it, or the listener's queue is full: the agent is
// starting, stopping or busy, which is what a missing or busy named pipe means elsewhere.
bool means_not_ready(int code) { return code == ENOENT || code == ECONNREFUSED || code == EAGAIN || code == EINTR; }

// A connect that never blocks: a full listen queue reports EAGAIN instead of waiting.
std::expected<UniqueFd, int> connect_without_waiting(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return std::unexpected(ENAMETOOLONG);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return std::unexpected(errno);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return std::unexpected(errno);
  }
  return socket;
}

}  // namespace

std::expected<PipeConnection, PipeOpenFailure> PipeConnection::open(const std::filesystem::path& path) {
  auto socket = connect_without_waiting(path);
  if (!socket) {
    const int code = socket.error();
    return std::unexpected(
        PipeOpenFailure{.retryable = means_not_ready(code), .code = code, .description = describe_system_error(code)});
  }
  // From here on the exchange blocks, as on a named pipe opened without overlapped I/O.
  const int flags = ::fcntl(socket->get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int code = errno;
    return std::unexpected(PipeOpenFailure{.retryable = false, .code = code, .description = describe_system_error(code)});
  }
  return PipeConnection(socket->release());
}

PipeConnection::PipeConnection(PipeConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), written_(std::exchange(other.written_, 0)) {}

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    written_ = std::exchange(other.written_, 0);
  }
  return *this;
}

PipeConnection::~PipeConnection() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<std::size_t, int> PipeConnection::write_some(std::string_view bytes) {
  for (;;) {
    // MSG_NOSIGNAL: an agent that went away is an error here, not the end of the client.
    const ssize_t sent = ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<std::size_t, int> PipeConnection::write_some_without_waiting(std::string_view bytes) {
  for (;;) {
    const ssize_t sent = ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<std::size_t, int> PipeConnection::read_some(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::recv(static_cast<int>(handle_), buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A reset is the agent closing with our bytes unread: the end of its replies, like a broken pipe.
    if (errno == ECONNRESET) return 0;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

bool wait_for_pipe(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  for (;;) {
    const auto probe = connect_without_waiting(path);
    if (probe) return true;
    if (probe.error() != EAGAIN && probe.error() != EINTR) return false;
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(kBusyRecheck);
  }
}

std::string describe_system_error(int code) { return std::system_category().message(code); }

}  // namespace qor::platform
