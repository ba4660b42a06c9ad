#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "qor/error.h"
#include "qor/platform/native_streams.h"
#include "qor/platform/session_directory.h"

namespace qor::platform {

// PipeStream (native_streams.h) is the stream a client connection runs on; connection code stays
// generic over it.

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
  PipeEndpoint(PipeAcceptor acceptor, std::filesystem::path path);
  PipeAcceptor acceptor_;
  std::filesystem::path path_;
  bool owns_path_ = true;
};

// The kernel-checked identity of the process at the other end of `stream`.
Result<PeerIdentity> peer_identity(PipeStream& stream);

// Tells the peer that nothing more will be sent, where the stream can say so before it closes
// (so the peer sees the end after the last reply); elsewhere nothing happens until the close.
void shut_down_sending(PipeStream& stream);

// The default pipe path, overridden by QOR_AGENT_PIPE.
std::filesystem::path agent_pipe_path();

}  // namespace qor::platform
