#pragma once

// The asio types the platform's streams are made of here: overlapped handles on the I/O
// completion port.
#include <asio/windows/object_handle.hpp>
#include <asio/windows/stream_handle.hpp>
#include <optional>
#include <string>

namespace qor::platform {

using PipeStream = asio::windows::stream_handle;
using ProcessOutputStream = asio::windows::stream_handle;
// The process handle; it signals once the child has exited.
using ProcessExitWatch = asio::windows::object_handle;

// The named pipe's instance that waits for the next client.
struct PipeAcceptor {
  std::wstring name;
  std::optional<asio::windows::stream_handle> waiting;
};

}  // namespace qor::platform
