/*
 * Provides a listener factory, blocking line reads and full writes over Unix stream sockets.
 * readLine consumes exactly one line, so a request that follows stays queued for the next read.
 */
#include "unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace qor::client::testing {

int listenAt(const std::filesystem::path& path, int backlog) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zero-initialised address, together with copying at most one byte less than sun_path holds,
  // keeps the path terminated and truncates a longer one.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, backlog) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error("cannot listen on " + path.string());
  }
  return listener;
}

std::optional<std::string> readLine(int connection) {
  std::string line;
  char chunk[65536];
  for (;;) {
    // Peeks first, then receives only up to and including the line feed. For example, peeking
    // "abc", a line feed and "xyz" gives end 3 and take 4, returns "abc" and leaves "xyz" queued.
    const ssize_t seen = ::recv(connection, chunk, sizeof chunk, MSG_PEEK);
    if (seen <= 0) return std::nullopt;
    const auto end = std::string_view(chunk, static_cast<std::size_t>(seen)).find('\n');
    const std::size_t take = end == std::string_view::npos ? static_cast<std::size_t>(seen) : end + 1;
    if (::recv(connection, chunk, take, 0) != static_cast<ssize_t>(take)) return std::nullopt;
    if (end != std::string_view::npos) return line.append(chunk, end);
    line.append(chunk, take);
  }
}

void writeAll(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace qor::client::testing
