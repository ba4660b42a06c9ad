/*
 * Refreshes session tokens in coroutines: a single refresh raced against the shutdown signal, and
 * a loop that waits on a timer for each period and then runs that refresh. Both return as soon as
 * the shutdown wins a race. The loop's deadlines step forward from the start, not from the end of
 * each refresh.
 */
#include "service/token_refresh_task.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/first_of.h"
#include "service/service_log.h"

namespace qor::agent::service {

asio::awaitable<void> refresh_until_shutdown(auth::SessionTokens& tokens, const platform::SessionDirectory& sessions,
                                             ShutdownSignal& shutdown, std::string_view which) {
  // The shutdown cancels the file work in the users' folders, however long it would take.
  const auto outcome = co_await first_of(shutdown.wait(), tokens.refresh_active_sessions(sessions));
  // Only the refresh's own Status is examined. When the shutdown wins the race (index 0), nothing
  // is logged.
  if (const Status* refreshed = std::get_if<1>(&outcome); refreshed != nullptr && !*refreshed) {
    kLog.warn("{} session refresh failed: {}", which, refreshed->error().chain_text());
  }
}

asio::awaitable<void> run_periodic_token_refresh(std::shared_ptr<auth::SessionTokens> tokens,
                                                 std::shared_ptr<const platform::SessionDirectory> sessions,
                                                 std::shared_ptr<ShutdownSignal> shutdown,
                                                 std::chrono::steady_clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now() + period;
  while (!shutdown->raised()) {
    timer.expires_at(next);
    const auto woke = co_await first_of(shutdown->wait(), timer.async_wait(asio::use_awaitable));
    if (woke.index() == 0) co_return;
    co_await refresh_until_shutdown(*tokens, *sessions, *shutdown, "periodic");
    // Example: started at t=0 with a 30 s period, the deadlines are 30, 60 and 90. A refresh at 30
    // that takes 45 s ends at 75, when 60 has already passed, so the timer fires at once and the
    // next wait is for 90.
    next += period;
  }
}

}  // namespace qor::agent::service
