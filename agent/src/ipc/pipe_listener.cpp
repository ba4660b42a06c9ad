#include "ipc/pipe_listener.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ipc/ipc_log.h"
#include "runtime/first_of.h"

namespace qor::agent::ipc {
namespace {

// A wait for clients that keeps failing (out of descriptors, say) is retried after this pause
// instead of spinning.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

}  // namespace

Result<PipeListener> PipeListener::open(const asio::any_io_executor& executor, const std::filesystem::path& pipe_path,
                                        ConnectionServices services, std::shared_ptr<ShutdownSignal> shutdown) {
  kLog.info("ipc: listening on {}", pipe_path.string());
  auto endpoint = platform::PipeEndpoint::create_first(executor, pipe_path);
  if (!endpoint) return fail("cannot create initial pipe " + endpoint.error().chain_text());
  return PipeListener(std::move(*endpoint), std::move(services), std::move(shutdown));
}

asio::awaitable<Status> PipeListener::run(ReadinessSender* readiness) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  if (readiness) readiness->send();

  while (true) {
    // A connection's steps run one after another by construction (one coroutine with one
    // operation in flight), so clients need no strand; clients run in parallel.
    auto next = co_await first_of(shutdown_->wait(), endpoint_.accept(executor));
    if (next.index() == 0) {
      kLog.info("ipc: shutdown received, stopping listener");
      co_return Status{};
    }
    auto [error, stream] = std::get<1>(std::move(next));
    if (error) {
      kLog.error("ipc: connect() failed: {}", error.message());
      asio::steady_timer pause(executor, kAcceptRetryPause);
      co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      continue;
    }
    asio::co_spawn(executor, serve_client(std::move(stream), services_), asio::detached);
  }
}

}  // namespace qor::agent::ipc
