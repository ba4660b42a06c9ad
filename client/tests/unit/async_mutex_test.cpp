/*
 * Checks that AsyncMutex hands the lock to waiters in the order they asked and never to two
 * holders at once. It also checks that a PendingResult whose timed wait gives up still receives
 * the value later.
 */
#include <gtest/gtest.h>

#include "async_test.h"
#include "core/state/async_mutex.h"
#include "core/state/pending_result.h"
#include "core/state/sleep_for.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;

// inside catches any overlap between holders and entered records the order of entry; the guard
// unlocks when the coroutine ends.
QCoro::Task<bool> holdFor(AsyncMutex& mutex, std::chrono::milliseconds hold, int name, std::vector<int>& entered,
                          int& inside) {
  auto guard = co_await mutex.lock();
  EXPECT_EQ(inside, 0) << "two holders at once";
  ++inside;
  entered.push_back(name);
  co_await sleepFor(hold);
  --inside;
  co_return true;
}

QCoro::Task<int> sevenLater() {
  co_await sleepFor(80ms);
  co_return 7;
}

// The first holder sleeps 30 ms while the other two queue. Waiting on the third alone is enough,
// because in asking order it can only finish after the other two.
TEST(AsyncMutex, HoldersTakeTurnsInTheOrderTheyAsked) {
  runAsync([]() -> QCoro::Task<void> {
    AsyncMutex mutex;
    std::vector<int> entered;
    int inside = 0;
    const auto first = PendingResult<bool>::follow(holdFor(mutex, 30ms, 1, entered, inside));
    const auto second = PendingResult<bool>::follow(holdFor(mutex, 1ms, 2, entered, inside));
    const auto third = PendingResult<bool>::follow(holdFor(mutex, 1ms, 3, entered, inside));
    co_await third->wait();
    EXPECT_TRUE(first->settled() && second->settled());
    EXPECT_EQ(entered, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(mutex.locked());
  });
}

TEST(PendingResult, AWaitThatGivesUpStillLearnsTheLateResult) {
  runAsync([]() -> QCoro::Task<void> {
    const auto slow = PendingResult<int>::follow(sevenLater());
    // 10 ms is far short of sevenLater's 80 ms, so this wait gives up.
    EXPECT_FALSE(co_await slow->waitFor(10ms));
    EXPECT_FALSE(slow->settled());
    co_await slow->wait();
    EXPECT_EQ(slow->value(), 7);
    // Once settled, even a zero wait reports true at once.
    EXPECT_TRUE(co_await slow->waitFor(0ms));
  });
}

}  // namespace
}  // namespace qor::client
