#include "ipc/pipe_listener.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ipc/ipc_log.h"

namespace qor::agent::ipc {
namespace {

using namespace asio::experimental::awaitable_operators;

// A wait for clients that keeps failing (out of descriptors, say) is retried after this pause
// instead of spinning.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

}  // namespace

asio::awaitable<Status> PipeListener::run(ReadinessSender* readiness) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  kLog.info("ipc: listening on {}", pipe_path_.string());
  auto endpoint = platform::PipeEndpoint::create_first(executor, pipe_path_);
  if (!endpoint) co_return fail("cannot create initial pipe " + endpoint.error().chain_text());
  if (readiness) readiness->send();

  while (true) {
    // Each client gets a strand of its own: its steps never run in parallel, clients do.
    const auto strand = asio::make_strand(executor);
    auto next = co_await (shutdown_->wait() || endpoint->accept(strand));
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
    asio::co_spawn(strand, serve_client(std::move(stream), services_), asio::detached);
  }
}

}  // namespace qor::agent::ipc
