// The agent's pipe on Windows: a named pipe with one instance always waiting for the next client.
#include "qor/platform/pipe_endpoint.h"

#include <windows.h>
// After windows.h, whose definitions these need.
#include <sddl.h>

#include <asio/windows/overlapped_ptr.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <expected>
#include <memory>

#include "qor/platform/windows/unique_handle.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

using windows_impl::UniqueHandle;

// SYSTEM and administrators have full access; authenticated users may read (FILE_GENERIC_READ,
// 0x120089) and write data (FILE_WRITE_DATA, 0x2), and nothing else. Not GENERIC_WRITE: on a pipe
// its FILE_APPEND_DATA is FILE_CREATE_PIPE_INSTANCE, with which any local user could add server
// instances of the agent's pipe, answer the agent's clients and, holding one open, keep the name
// when the agent restarts.
constexpr const wchar_t* kPipeSecurity = L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12008b;;;AU)";
constexpr DWORD kBufferSize = 65536;

struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

std::error_code system_error(DWORD code) {
  return std::error_code(static_cast<int>(code), asio::error::get_system_category());
}

// One pipe instance, registered with the I/O completion port. The first of a run fails when any
// process already owns the name.
std::expected<asio::windows::stream_handle, std::error_code> open_instance(const asio::any_io_executor& executor,
                                                                           const std::wstring& name, bool first) {
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1, &raw_descriptor,
                                                              nullptr)) {
    return std::unexpected(system_error(::GetLastError()));
  }
  // Freed whether or not the creation succeeds.
  const std::unique_ptr<void, LocalFreeDeleter> descriptor(raw_descriptor);
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = descriptor.get(),
                                 .bInheritHandle = FALSE};
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  UniqueHandle pipe(::CreateNamedPipeW(name.c_str(), open_mode,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                       PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, &attributes));
  if (!pipe.valid()) return std::unexpected(system_error(::GetLastError()));
  asio::windows::stream_handle stream(executor);
  std::error_code ec;
  stream.assign(pipe.get(), ec);
  if (ec) return std::unexpected(ec);
  pipe.release();
  return stream;
}

// Waits (overlapped) until a client connects to `pipe`. A client that connected between the
// creation and this call counts as connected. Cancelling the wait (the listener's stop) cancels
// the pending I/O.
asio::awaitable<std::error_code> wait_for_client(asio::windows::stream_handle& pipe) {
  const auto token = asio::experimental::as_tuple(asio::use_awaitable);
  auto [result] = co_await asio::async_initiate<decltype(token), void(std::error_code)>(
      [&pipe](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        asio::windows::overlapped_ptr overlapped(
            pipe.get_executor(), [handler = std::move(handler), slot](std::error_code ec, std::size_t) mutable {
              if (slot.is_connected()) slot.clear();
              std::move(handler)(ec);
            });
        OVERLAPPED* pending = overlapped.get();
        const HANDLE handle = pipe.native_handle();
        const BOOL connected = ::ConnectNamedPipe(handle, pending);
        const DWORD error = ::GetLastError();
        if (!connected && error == ERROR_IO_PENDING) {
          if (slot.is_connected()) {
            slot.assign([handle, pending](asio::cancellation_type) { ::CancelIoEx(handle, pending); });
          }
          overlapped.release();
        } else if (!connected && error != ERROR_PIPE_CONNECTED) {
          overlapped.complete(system_error(error), 0);
        } else {
          overlapped.complete(std::error_code(), 0);
        }
      },
      token);
  co_return result;
}

}  // namespace

PipeEndpoint::PipeEndpoint(PipeAcceptor acceptor, std::filesystem::path path)
    : acceptor_(std::move(acceptor)), path_(std::move(path)) {}

PipeEndpoint::~PipeEndpoint() = default;

Result<PipeEndpoint> PipeEndpoint::create_first(const asio::any_io_executor& executor,
                                                 const std::filesystem::path& path) {
  const std::wstring name = path.wstring();
  auto instance = open_instance(executor, name, true);
  if (!instance) return fail(windows_impl::win32_error(static_cast<DWORD>(instance.error().value())));
  return PipeEndpoint(PipeAcceptor{.name = name, .waiting = std::move(*instance)}, path);
}

asio::awaitable<std::tuple<std::error_code, PipeStream>> PipeEndpoint::accept(
    const asio::any_io_executor& stream_executor) {
  for (;;) {
    if (!acceptor_.waiting) {
      // The last attempt to replace a taken instance failed; try again before waiting.
      auto replacement = open_instance(stream_executor, acceptor_.name, false);
      if (!replacement) co_return std::tuple(replacement.error(), PipeStream(stream_executor));
      acceptor_.waiting = std::move(*replacement);
    }
    asio::windows::stream_handle& waiting = *acceptor_.waiting;
    const std::error_code failed = co_await wait_for_client(waiting);
    if (failed.value() == ERROR_NO_DATA) {
      // The client connected and left before it was accepted: the same instance waits again.
      ::DisconnectNamedPipe(waiting.native_handle());
      continue;
    }
    if (failed) co_return std::tuple(failed, PipeStream(stream_executor));
    // The next instance exists before the connected one is handed over, so a client never finds
    // the pipe missing while the agent runs.
    auto next = open_instance(stream_executor, acceptor_.name, false);
    if (!next) {
      // The connected client cannot be served without leaving the pipe without an instance.
      acceptor_.waiting.reset();
      co_return std::tuple(next.error(), PipeStream(stream_executor));
    }
    PipeStream stream(std::move(waiting));
    acceptor_.waiting = std::move(*next);
    co_return std::tuple(std::error_code(), std::move(stream));
  }
}

Result<PeerIdentity> peer_identity(PipeStream& stream) {
  ULONG session = 0;
  if (!::GetNamedPipeClientSessionId(stream.native_handle(), &session)) return fail(windows_impl::last_error());
  ULONG process = 0;
  ::GetNamedPipeClientProcessId(stream.native_handle(), &process);
  return PeerIdentity{.uid = 0, .pid = process, .session = session};
}

// A pipe has no half-close: written data stays readable after the close, and the client then
// sees the end.
void shut_down_sending(PipeStream& /*stream*/) {}

std::filesystem::path agent_pipe_path() {
  if (auto value = windows_impl::environment_variable(L"QOR_AGENT_PIPE"); value && !value->empty()) return *value;
  return L"\\\\.\\pipe\\qor-agent";
}

}  // namespace qor::platform
