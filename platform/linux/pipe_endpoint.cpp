#include "qor/platform/pipe_endpoint.h"

#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace qor::platform {
namespace {

using asio::local::stream_protocol;

// Any local user may connect: the socket is the agent's only door, and each connection is
// checked on its own.
constexpr mode_t kSocketMode = 0666;

// A live server answers a connect; a file left behind by a dead one refuses it.
bool someone_serves(const asio::any_io_executor& executor, const std::filesystem::path& path) {
  stream_protocol::socket probe(executor);
  std::error_code ec;
  probe.connect(stream_protocol::endpoint(path.string()), ec);
  return !ec;
}

// Clears the way for a new socket at `path`: nothing there, or a socket of ours whose server is
// gone, which is removed. Anything else (a live server, a file, folder or link, a socket of
// another user) is left alone and refused.
Status clear_stale_socket(const asio::any_io_executor& executor, const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail(Error::from_errno(errno));
  }
  if (!S_ISSOCK(info.st_mode)) return fail(Error::from_errno(EEXIST));
  if (someone_serves(executor, path)) return fail(Error::from_errno(EADDRINUSE));
  if (info.st_uid != ::geteuid()) return fail(Error::from_errno(EEXIST));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  return {};
}

// Binds so that the socket file is born with `mode`: the kernel gives it the socket's own mode
// less the umask. The umask is shared by all threads of the process, so the bind runs on a thread
// with a file-system context (and umask 0) of its own. Changing the mode afterwards would go by
// the path, which someone could have pointed elsewhere meanwhile.
std::error_code bind_with_mode(stream_protocol::acceptor& acceptor, const std::filesystem::path& path, mode_t mode) {
  if (::fchmod(acceptor.native_handle(), mode) != 0) return {errno, std::generic_category()};
  std::error_code result;
  std::thread([&] {
    if (::unshare(CLONE_FS) != 0) {
      result.assign(errno, std::generic_category());
      return;
    }
    ::umask(0);
    acceptor.bind(stream_protocol::endpoint(path.string()), result);
  }).join();
  return result;
}

}  // namespace

PipeEndpoint::PipeEndpoint(stream_protocol::acceptor acceptor, std::filesystem::path path)
    : acceptor_(std::move(acceptor)), path_(std::move(path)) {}

PipeEndpoint::~PipeEndpoint() {
  if (acceptor_.is_open()) {
    std::error_code ignored;
    acceptor_.close(ignored);
    ::unlink(path_.c_str());
  }
}

Result<PipeEndpoint> PipeEndpoint::create_first(const asio::any_io_executor& executor,
                                                 const std::filesystem::path& path) {
  if (auto cleared = clear_stale_socket(executor, path); !cleared) return fail(std::move(cleared.error()));
  std::error_code ec;
  stream_protocol::acceptor acceptor(executor);
  acceptor.open(stream_protocol(), ec);
  // Any local user may connect; who gets served is decided per connection.
  if (!ec) ec = bind_with_mode(acceptor, path, kSocketMode);
  if (ec) return fail(Error::from_error_code(ec));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    ::unlink(path.c_str());
    return fail(Error::from_error_code(ec));
  }
  return PipeEndpoint(std::move(acceptor), path);
}

asio::awaitable<std::tuple<std::error_code, PipeStream>> PipeEndpoint::accept(
    const asio::any_io_executor& stream_executor) {
  co_return co_await acceptor_.async_accept(stream_executor, asio::experimental::as_tuple(asio::use_awaitable));
}

Result<PeerIdentity> peer_identity(PipeStream& stream) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(stream.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return fail(Error::from_errno(errno));
  }
  // A Unix socket knows no session; the session directory finds it from the uid.
  return PeerIdentity{
      .uid = credentials.uid, .pid = static_cast<std::uint32_t>(credentials.pid), .session = std::nullopt};
}

void shut_down_sending(PipeStream& stream) {
  std::error_code ignored;
  stream.shutdown(asio::socket_base::shutdown_send, ignored);
}

std::filesystem::path agent_pipe_path() {
  if (const char* value = std::getenv("QOR_AGENT_PIPE"); value != nullptr && *value != '\0') return value;
  return "/run/qor-agent.sock";
}

}  // namespace qor::platform
