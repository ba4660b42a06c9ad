#include "service/token_refresh_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

class TokenRefreshTaskTest : public ::testing::Test {
 protected:
  // Starts the task on io_ with `user` doing the file work.
  void start(std::shared_ptr<platform::SessionUser> user, std::chrono::milliseconds period) {
    tokens_ = std::make_shared<auth::SessionTokens>(std::move(user));
    asio::co_spawn(io_, run_periodic_token_refresh(tokens_, sessions_, shutdown_, period),
                   [this](const std::exception_ptr&) { ended_ = true; });
  }
  bool has_token(platform::SessionId session) const { return tokens_->table().contains(session); }
  // Raises the shutdown signal after `delay`, from a task on io_.
  void shut_down_after(std::chrono::milliseconds delay, std::function<void()> before = [] {}) {
    asio::co_spawn(
        io_,
        [this, delay, before]() -> asio::awaitable<void> {
          co_await sleep_for(delay);
          before();
          shutdown_->raise();
        },
        asio::detached);
  }
  platform::Session session(platform::SessionId id, std::uint32_t uid = 1) const {
    return platform::Session{id, platform::SessionState::active, uid, uid, dir_.path()};
  }

  testing::TempDir dir_;
  std::shared_ptr<auth::SessionTokens> tokens_;
  std::shared_ptr<platform::memory::MemorySessionDirectory> sessions_ =
      std::make_shared<platform::memory::MemorySessionDirectory>();
  std::shared_ptr<platform::memory::MemorySessionUser> user_ = std::make_shared<platform::memory::MemorySessionUser>();
  std::shared_ptr<ShutdownSignal> shutdown_ = std::make_shared<ShutdownSignal>();
  asio::io_context io_;
  std::atomic<bool> ended_{false};
};

TEST_F(TokenRefreshTaskTest, LaterSessionsGetTokensOnTheNextPeriodUntilShutdown) {
  start(user_, 50ms);
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        co_await sleep_for(20ms);
        // A user logs on after the start: no token before the first period is over.
        sessions_->set_sessions({session(5)});
        EXPECT_FALSE(has_token(5));
      },
      asio::detached);
  shut_down_after(80ms, [&] { EXPECT_TRUE(has_token(5)); });
  io_.run_for(2s);
  EXPECT_TRUE(ended_);
}

TEST_F(TokenRefreshTaskTest, AWriteThatNeverEndsDoesNotHoldUpTheShutdown) {
  sessions_->set_sessions({session(1)});
  user_->hang_writes(true);
  start(user_, 10ms);
  shut_down_after(50ms);  // the first write has begun and hangs
  io_.run_for(2s);
  EXPECT_TRUE(ended_);
  EXPECT_FALSE(has_token(1));
}

// The real file work: a named pipe where the temporary token file used to go must not pin a
// thread of the runtime (whose other tasks would wait for ever) nor keep the task from ending.
TEST_F(TokenRefreshTaskTest, AFifoInTheUsersFolderDoesNotStallTheRuntime) {
  const auto folder = dir_.path() / ".local" / "share" / "com.qor";
  std::filesystem::create_directories(folder);
  const auto fifo = folder / "agent.tok.tmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  sessions_->set_sessions({session(1, ::geteuid())});
  start(platform::make_system_session_user(), 20ms);
  std::thread runner([this] { io_.run(); });

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!has_token(1) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(has_token(1));
  EXPECT_EQ(std::filesystem::file_size(folder / "agent.tok"), 64u);

  shutdown_->raise();
  const auto stop_deadline = std::chrono::steady_clock::now() + 2s;
  while (!ended_ && std::chrono::steady_clock::now() < stop_deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended_);
  // Free a thread that is stuck on the pipe after all, so that the test ends either way.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  io_.stop();
  runner.join();
  if (reader >= 0) ::close(reader);
}

}  // namespace
}  // namespace qor::agent::service
