#include "qor/platform/pipe_endpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdlib>

namespace qor::platform {
namespace {

using asio::local::stream_protocol;

// A live server answers a connect; a file left behind by a dead one refuses it.
bool someone_serves(const asio::any_io_executor& executor, const std::filesystem::path& path) {
  stream_protocol::socket probe(executor);
  std::error_code ec;
  probe.connect(stream_protocol::endpoint(path.string()), ec);
  return !ec;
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
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    if (someone_serves(executor, path)) return fail(Error::from_errno(EADDRINUSE));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  }
  stream_protocol::acceptor acceptor(executor);
  acceptor.open(stream_protocol(), ec);
  if (!ec) acceptor.bind(stream_protocol::endpoint(path.string()), ec);
  if (ec) return fail(Error::from_error_code(ec));
  // Any local user may connect; who gets served is decided per connection.
  if (::chmod(path.c_str(), 0666) != 0) {
    const int saved = errno;
    ::unlink(path.c_str());
    return fail(Error::from_errno(saved));
  }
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
  return PeerIdentity{.uid = credentials.uid, .pid = static_cast<std::uint32_t>(credentials.pid)};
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
