#include "service/token_refresh_task.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "auth/session_refresh.h"
#include "runtime/first_of.h"
#include "service/service_log.h"

namespace qor::agent::service {

asio::awaitable<void> run_periodic_token_refresh(std::shared_ptr<auth::TokenTable> tokens,
                                                 std::shared_ptr<const platform::SessionDirectory> sessions,
                                                 std::shared_ptr<platform::SessionUser> user,
                                                 std::shared_ptr<ShutdownSignal> shutdown,
                                                 std::chrono::steady_clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now() + period;
  while (!shutdown->raised()) {
    timer.expires_at(next);
    const auto woke = co_await first_of(shutdown->wait(), timer.async_wait(asio::use_awaitable));
    if (woke.index() == 0) co_return;
    if (auto refreshed = auth::refresh_active_sessions(*tokens, *sessions, *user); !refreshed) {
      kLog.warn("periodic session refresh failed: {}", refreshed.error().chain_text());
    }
    next += period;
  }
}

}  // namespace qor::agent::service
