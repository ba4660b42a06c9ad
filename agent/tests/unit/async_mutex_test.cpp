// The asynchronous lock on a multi-threaded runtime, as the sandbox uses it.
#include "runtime/async_mutex.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/async_event.h"

namespace qor::agent {
namespace {

using namespace std::chrono_literals;

// Each jthread joins when the vector goes out of scope. So this returns only after io.run has
// finished on every thread, once all spawned work is done.
void run_on_threads(asio::io_context& io, unsigned count) {
  std::vector<std::jthread> threads;
  for (unsigned i = 0; i < count; ++i) threads.emplace_back([&io] { io.run(); });
}

// Forty tasks each hold the lock across a 1 ms timer wait while four threads run the context. A
// holder that finds inside already nonzero counts an overlap.
TEST(AsyncMutexTest, HoldersNeverOverlapEvenAcrossSuspensions) {
  asio::io_context io;
  AsyncMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  constexpr int kTasks = 40;
  for (int i = 0; i < kTasks; ++i) {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          const auto guard = co_await mutex.lock();
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
          co_await pause.async_wait(asio::use_awaitable);
          inside.fetch_sub(1);
          done.fetch_add(1);
        },
        asio::detached);
  }
  run_on_threads(io, 4);
  EXPECT_EQ(done.load(), kTasks);
  EXPECT_EQ(overlaps.load(), 0);
}

// Places are served in enqueue order, not in the order their coroutines start. third is spawned
// before first yet runs after it, and dropping the unused second place before run lets third
// through.
TEST(AsyncMutexTest, PlacesKeepTheirOrderAndAnUnusedOneLetsTheNextThrough) {
  asio::io_context io;
  AsyncMutex mutex;
  std::vector<int> order;
  auto first = mutex.enqueue(io.get_executor());
  std::optional<AsyncMutex::Place> given_up = mutex.enqueue(io.get_executor());
  auto third = mutex.enqueue(io.get_executor());
  auto take = [&](AsyncMutex::Place place, int number) -> asio::awaitable<void> {
    const auto guard = co_await place.acquire();
    order.push_back(number);
  };
  asio::co_spawn(io, take(std::move(third), 3), asio::detached);
  asio::co_spawn(io, take(std::move(first), 1), asio::detached);
  given_up.reset();
  io.run();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  // The lock is free again.
  asio::co_spawn(io, take(mutex.enqueue(io.get_executor()), 4), asio::detached);
  // run returned when it ran out of work, which leaves the context stopped; restart is needed
  // before it can run the fourth task.
  io.restart();
  io.run();
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
}

TEST(AsyncEventTest, WaitForReportsWhetherTheEventCameInTime) {
  asio::io_context io;
  AsyncEvent event;
  std::vector<bool> outcomes;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        outcomes.push_back(co_await event.wait_for(20ms));  // nobody sets it
        asio::steady_timer later(co_await asio::this_coro::executor, 10ms);
        later.async_wait([&](std::error_code) { event.set(); });
        // The timer sets the event after 10 ms, waking this wait long before 5 s. The later check
        // that everything took under 1 s shows the wait ended on the set, not on the timeout.
        outcomes.push_back(co_await event.wait_for(5s));
        outcomes.push_back(co_await event.wait_for(0ms));  // stays set
      },
      asio::detached);
  const auto started = std::chrono::steady_clock::now();
  io.run();
  EXPECT_EQ(outcomes, (std::vector<bool>{false, true, true}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
}  // namespace qor::agent
