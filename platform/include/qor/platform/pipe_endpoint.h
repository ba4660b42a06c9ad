#pragma once

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "qor/error.h"
#include "qor/platform/session_directory.h"

namespace qor::platform {

// The stream a client connection runs on. Connection code stays generic over it.
using PipeStream = asio::local::stream_protocol::socket;

// The agent's end of the local pipe: one endpoint that always has room for the next client.
class PipeEndpoint {
 public:
  // Creates the endpoint at `path`. Fails when another live process already serves that path, and
  // when something other than a socket of ours is there; a stale socket left by a dead agent is
  // replaced. Any local user may connect.
  static Result<PipeEndpoint> create_first(const asio::any_io_executor& executor, const std::filesystem::path& path);

  PipeEndpoint(PipeEndpoint&&) noexcept = default;
  PipeEndpoint& operator=(PipeEndpoint&&) noexcept = default;
  ~PipeEndpoint();

  // Waits for the next client; its stream runs on `stream_executor`.
  asio::awaitable<std::tuple<std::error_code, PipeStream>> accept(const asio::any_io_executor& stream_executor);

  const std::filesystem::path& path() const { return path_; }

 private:
  PipeEndpoint(asio::local::stream_protocol::acceptor acceptor, std::filesystem::path path);
  asio::local::stream_protocol::acceptor acceptor_;
  std::filesystem::path path_;
  bool owns_path_ = true;
};

// The kernel-checked identity of the process at the other end of `stream`.
Result<PeerIdentity> peer_identity(PipeStream& stream);

// The default pipe path, overridden by QOR_AGENT_PIPE.
std::filesystem::path agent_pipe_path();

}  // namespace qor::platform
