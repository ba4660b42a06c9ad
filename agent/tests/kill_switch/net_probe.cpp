// qor_net_probe: the traffic of the kill-switch root tests, run inside the test's namespaces.
//   serve ADDRESS PORT                   TCP (answers "pong" and closes) and UDP echo; prints "ready"
//   tcp|udp ADDRESS PORT [--device NAME] [--gid GID] [--uid UID] [--wait-ms N]
// A probe prints one line, "<outcome> <elapsed ms>":
//   connected  the TCP handshake completed          refused   the connect was answered by a reset
//   echoed     the UDP datagram came back           sent      the datagram left, nothing came back
//   pending    no answer within the wait             blocked:<errno name>  the kernel refused at once
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Target {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_INET;
};

struct ProbeOptions {
  std::optional<std::string> device;
  std::optional<gid_t> gid;
  std::optional<uid_t> uid;
  int wait_ms = 1000;
};

std::optional<Target> parse_target(const char* host, const char* port_text) {
  Target target;
  const auto port = static_cast<std::uint16_t>(std::atoi(port_text));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&target.address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&target.address);
  if (::inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    target.length = sizeof(sockaddr_in);
    target.family = AF_INET;
    return target;
  }
  if (::inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    target.length = sizeof(sockaddr_in6);
    target.family = AF_INET6;
    return target;
  }
  return std::nullopt;
}

std::string errno_name(int error) {
  switch (error) {
    case EPERM: return "EPERM";
    case EACCES: return "EACCES";
    case ECONNREFUSED: return "ECONNREFUSED";
    case ENETUNREACH: return "ENETUNREACH";
    case EHOSTUNREACH: return "EHOSTUNREACH";
    default: return "errno" + std::to_string(error);
  }
}

// Waits for `events` on `fd`, at most `wait_ms`; true when they came.
bool wait_for(int fd, short events, int wait_ms) {
  pollfd poll_fd{fd, events, 0};
  return ::poll(&poll_fd, 1, wait_ms) == 1;
}

std::string probe_tcp(int fd, const Target& target, int wait_ms) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0 && errno != EINPROGRESS) {
    return errno == ECONNREFUSED ? "refused" : "blocked:" + errno_name(errno);
  }
  if (!wait_for(fd, POLLOUT, wait_ms)) return "pending";
  int error = 0;
  socklen_t length = sizeof(error);
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  if (error == ECONNREFUSED) return "refused";
  if (error != 0) return "blocked:" + errno_name(error);
  return "connected";
}

std::string probe_udp(int fd, const Target& target, int wait_ms) {
  const char ping[] = "ping";
  if (::sendto(fd, ping, sizeof(ping), 0, reinterpret_cast<const sockaddr*>(&target.address), target.length) < 0) {
    return "blocked:" + errno_name(errno);
  }
  if (!wait_for(fd, POLLIN, wait_ms)) return "sent";
  char reply[16];
  const ssize_t got = ::recv(fd, reply, sizeof(reply), MSG_DONTWAIT);
  if (got < 0) return "blocked:" + errno_name(errno);
  return "echoed";
}

int probe(const std::string& kind, const Target& target, const ProbeOptions& options) {
  // Joins the group first, and becomes the user, as the tunnel program does when the agent starts it.
  if (options.gid && (::setgroups(0, nullptr) != 0 || ::setgid(*options.gid) != 0)) {
    std::perror("setgid");
    return 2;
  }
  if (options.uid && ::setuid(*options.uid) != 0) {
    std::perror("setuid");
    return 2;
  }
  const int fd = ::socket(target.family, kind == "tcp" ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (fd < 0) {
    std::perror("socket");
    return 2;
  }
  if (options.device &&
      ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, options.device->c_str(), static_cast<socklen_t>(options.device->size())) != 0) {
    std::perror("SO_BINDTODEVICE");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  const std::string outcome = kind == "tcp" ? probe_tcp(fd, target, options.wait_ms) : probe_udp(fd, target, options.wait_ms);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s %lld\n", outcome.c_str(), static_cast<long long>(elapsed));
  ::close(fd);
  return 0;
}

int serve(const Target& target) {
  const int listener = ::socket(target.family, SOCK_STREAM, 0);
  const int datagrams = ::socket(target.family, SOCK_DGRAM, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  const auto* address = reinterpret_cast<const sockaddr*>(&target.address);
  if (::bind(listener, address, target.length) != 0 || ::listen(listener, 16) != 0 ||
      ::bind(datagrams, address, target.length) != 0) {
    std::perror("bind");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Runs until the test ends it by its pid.
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {datagrams, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client >= 0) {
        (void)::write(client, "pong\n", 5);
        ::close(client);
      }
    }
    if (fds[1].revents & POLLIN) {
      char buffer[64];
      sockaddr_storage from{};
      socklen_t from_length = sizeof(from);
      const ssize_t got = ::recvfrom(datagrams, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (got > 0) ::sendto(datagrams, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), from_length);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3) {
    std::fprintf(stderr,
                 "usage: qor_net_probe serve|tcp|udp ADDRESS PORT [--device NAME] [--gid GID] [--uid UID] [--wait-ms N]\n");
    return 2;
  }
  const auto target = parse_target(args[1].c_str(), args[2].c_str());
  if (!target) {
    std::fprintf(stderr, "bad address %s\n", args[1].c_str());
    return 2;
  }
  if (args[0] == "serve") return serve(*target);
  ProbeOptions options;
  for (std::size_t i = 3; i + 1 < args.size(); i += 2) {
    if (args[i] == "--device") options.device = args[i + 1];
    if (args[i] == "--gid") options.gid = static_cast<gid_t>(std::stoul(args[i + 1]));
    if (args[i] == "--uid") options.uid = static_cast<uid_t>(std::stoul(args[i + 1]));
    if (args[i] == "--wait-ms") options.wait_ms = std::stoi(args[i + 1]);
  }
  return probe(args[0], *target, options);
}
