#include "service/token_refresh_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "qor/platform/memory/memory_session_directory.h"
#include "qor/platform/memory/memory_session_user.h"
#include "qor/platform/system.h"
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

TEST(TokenRefreshTaskTest, AWriteThatNeverEndsDoesNotHoldUpTheShutdown) {
  testing::TempDir dir;
  auto tokens = std::make_shared<auth::TokenTable>();
  auto sessions = std::make_shared<platform::memory::MemorySessionDirectory>();
  sessions->set_sessions({platform::Session{1, platform::SessionState::active, 1, 1, dir.path()}});
  auto user = std::make_shared<platform::memory::MemorySessionUser>();
  user->hang_writes(true);
  auto shutdown = std::make_shared<ShutdownSignal>();
  asio::io_context io;
  bool ended = false;
  asio::co_spawn(io, run_periodic_token_refresh(tokens, sessions, user, shutdown, 10ms),
                 [&](const std::exception_ptr&) { ended = true; });
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await sleep_for(50ms);  // the first write has begun and hangs
        shutdown->raise();
      },
      asio::detached);
  io.run_for(2s);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(tokens->contains(1));
}

// The real file work: a named pipe where the temporary token file used to go must not pin a
// thread of the runtime (whose other tasks would wait for ever) nor keep the task from ending.
TEST(TokenRefreshTaskTest, AFifoInTheUsersFolderDoesNotStallTheRuntime) {
  testing::TempDir dir;
  const auto folder = dir.path() / ".local" / "share" / "com.qor";
  std::filesystem::create_directories(folder);
  const auto fifo = folder / "agent.tok.tmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  auto tokens = std::make_shared<auth::TokenTable>();
  auto sessions = std::make_shared<platform::memory::MemorySessionDirectory>();
  sessions->set_sessions({platform::Session{1, platform::SessionState::active, ::geteuid(), ::getegid(), dir.path()}});
  auto shutdown = std::make_shared<ShutdownSignal>();
  asio::io_context io;
  std::atomic<bool> ended{false};
  asio::co_spawn(io, run_periodic_token_refresh(tokens, sessions, platform::make_system_session_user(), shutdown, 20ms),
                 [&](const std::exception_ptr&) { ended = true; });
  std::thread runner([&io] { io.run(); });

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!tokens->contains(1) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(tokens->contains(1));
  EXPECT_EQ(std::filesystem::file_size(folder / "agent.tok"), 64u);

  shutdown->raise();
  const auto stop_deadline = std::chrono::steady_clock::now() + 2s;
  while (!ended && std::chrono::steady_clock::now() < stop_deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended);
  // Free a thread that is stuck on the pipe after all, so that the test ends either way.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  io.stop();
  runner.join();
  if (reader >= 0) ::close(reader);
}

}  // namespace
}  // namespace qor::agent::service
