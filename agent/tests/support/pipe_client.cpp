/*
 * Connects a test to the agent's Unix stream socket and exchanges newline-terminated text over it.
 * fill appends received bytes to pending_, and read_line, closed_by_agent and read_all consume
 * from there. eof_ records that the peer closed or recv failed. After that no more reads are
 * attempted, but lines already buffered are still served. request and authenticate send one JSON
 * object per line and read one back through send_line and read_line.
 */
#include "pipe_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace qor::testing {

std::optional<PipeClient> PipeClient::try_connect(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zero-initialised address and the size minus one keep sun_path terminated; a longer path is
  // cut short.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return PipeClient(fd);
}

PipeClient PipeClient::connect(const std::filesystem::path& path) {
  auto client = try_connect(path);
  if (!client) throw std::runtime_error("cannot connect to " + path.string());
  return std::move(*client);
}

// Any line arriving within 200 ms counts as an answer; its content is not inspected.
bool PipeClient::answers(const std::filesystem::path& path) {
  auto client = try_connect(path);
  if (!client) return false;
  client->send_line(R"({"method":"ping"})");
  return client->read_line(std::chrono::milliseconds(200)).has_value();
}

PipeClient::PipeClient(PipeClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)), eof_(other.eof_) {}

PipeClient::~PipeClient() {
  if (fd_ >= 0) ::close(fd_);
}

void PipeClient::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, and so into the exception
    // below, instead of SIGPIPE.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool PipeClient::fill(std::chrono::milliseconds limit) {
  pollfd entry{fd_, POLLIN, 0};
  // A timeout or poll error returns false without setting eof_, so a later call may still read.
  if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buffer[65536];
  const ssize_t received = ::recv(fd_, buffer, sizeof(buffer), 0);
  if (received <= 0) {
    eof_ = true;
    return false;
  }
  pending_.append(buffer, static_cast<std::size_t>(received));
  return true;
}

std::optional<std::string> PipeClient::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Buffered lines are served first: with pending_ holding "a\nb", this returns "a" and keeps
    // "b" until a line feed arrives.
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // An unterminated tail stays in pending_, where read_all can still return it.
    if (eof_ || left.count() <= 0 || !fill(left)) return std::nullopt;
  }
}

bool PipeClient::closed_by_agent(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!eof_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    fill(left);
  }
  return true;
}

std::string PipeClient::read_all(std::chrono::milliseconds limit) {
  closed_by_agent(limit);
  // Returns whatever was buffered, even when the limit passed before the close.
  return std::exchange(pending_, {});
}

nlohmann::json PipeClient::request(const nlohmann::json& request) {
  send_line(request.dump());
  const auto line = read_line();
  if (!line) throw std::runtime_error("no reply to " + request.dump());
  return nlohmann::json::parse(*line);
}

bool PipeClient::authenticate(const std::string& token) {
  return request({{"method", "auth"}, {"params", {{"token", token}}}}).value("ok", false);
}

}  // namespace qor::testing
