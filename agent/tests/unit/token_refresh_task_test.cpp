#include "service/token_refresh_task.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "qor/platform/memory/memory_session_directory.h"
#include "qor/platform/memory/memory_session_user.h"
#include "temp_dir.h"

namespace qor::agent::service {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(TokenRefreshTaskTest, LaterSessionsGetTokensOnTheNextPeriodUntilShutdown) {
  testing::TempDir dir;
  auto tokens = std::make_shared<auth::TokenTable>();
  auto sessions = std::make_shared<platform::memory::MemorySessionDirectory>();
  auto user = std::make_shared<platform::memory::MemorySessionUser>();
  auto shutdown = std::make_shared<ShutdownSignal>();
  asio::io_context io;
  bool ended = false;

  asio::co_spawn(io, run_periodic_token_refresh(tokens, sessions, user, shutdown, 50ms),
                 [&](const std::exception_ptr&) { ended = true; });
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await sleep_for(20ms);
        // A user logs on after the start: no token before the first period is over.
        sessions->set_sessions({platform::Session{5, platform::SessionState::active, 1, 1, dir.path()}});
        EXPECT_FALSE(tokens->contains(5));
        co_await sleep_for(60ms);
        EXPECT_TRUE(tokens->contains(5));
        shutdown->raise();
      },
      asio::detached);
  io.run_for(2s);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace qor::agent::service
