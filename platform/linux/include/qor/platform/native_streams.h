#pragma once

// The asio types the platform's streams are made of here.
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>

namespace qor::platform {

using PipeStream = asio::local::stream_protocol::socket;
using PipeAcceptor = asio::local::stream_protocol::acceptor;
using ProcessOutputStream = asio::posix::stream_descriptor;
// Readable once the child has exited (a pidfd).
using ProcessExitWatch = asio::posix::stream_descriptor;

}  // namespace qor::platform
