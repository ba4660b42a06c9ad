// The service manager on Linux is systemd: state changes go to it as datagrams on NOTIFY_SOCKET.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "qor/platform/service_status.h"
#include "qor/platform/linux/unique_fd.h"

namespace qor::platform {
namespace {

class SystemdStatusReporter final : public ServiceStatusReporter {
 public:
  SystemdStatusReporter(linux_impl::UniqueFd socket, sockaddr_un address, socklen_t address_length)
      : socket_(std::move(socket)), address_(address), address_length_(address_length) {}

  Status report_start_pending() override { return send("STATUS=starting"); }
  Status report_running() override { return send("READY=1\nSTATUS=running"); }
  Status report_stopped() override { return send("STOPPING=1\nSTATUS=stopped"); }

 private:
  Status send(std::string_view message) {
    const ssize_t sent = ::sendto(socket_.get(), message.data(), message.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address_), address_length_);
    if (sent < 0) return fail(Error::from_errno(errno).context("notify service manager"));
    return {};
  }

  linux_impl::UniqueFd socket_;
  sockaddr_un address_;
  socklen_t address_length_;
};

}  // namespace

// systemd runs the service body on the program's own thread; it names itself in NOTIFY_SOCKET.
// The program's exit status is what systemd judges a stop by (Restart=on-failure).
Result<int> run_as_service(std::string_view /*name*/, const std::function<int()>& body) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || *path == '\0') {
    return fail("not started by the service manager (NOTIFY_SOCKET is not set); use --foreground");
  }
  return body();
}

Result<std::unique_ptr<ServiceStatusReporter>> connect_service_manager() {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || *path == '\0') return fail("NOTIFY_SOCKET is not set");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length >= sizeof(address.sun_path)) return fail("NOTIFY_SOCKET path is too long");
  std::memcpy(address.sun_path, path, length);
  if (path[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
  const auto address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);

  linux_impl::UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return fail(Error::from_errno(errno).context("create notify socket"));
  return std::make_unique<SystemdStatusReporter>(std::move(socket), address, address_length);
}

}  // namespace qor::platform
