#include "ipc/refusal_throttle.h"

#include <gtest/gtest.h>

namespace qor::agent::ipc {
namespace {

using namespace std::chrono_literals;

TEST(RefusalThrottleTest, OneRefusalAMinutePerUserCarryingTheCountOfThoseLeftOut) {
  RefusalThrottle::Clock::time_point now{};
  RefusalThrottle throttle([&] { return now; });
  struct Step {
    std::chrono::seconds at;
    RefusalThrottle::User user;
    std::optional<std::uint64_t> logged;  // nothing: left out
  };
  const Step steps[] = {
      {0s, 1000, 0},  {1s, 1000, std::nullopt}, {2s, 1001, 0},  {30s, 1000, std::nullopt},
      {59s, std::nullopt, 0},  // a user the kernel could not name is one of its own
      {60s, 1000, 2}, {61s, 1000, std::nullopt}, {200s, 1000, 1}, {200s, 1001, 0}, {200s, std::nullopt, 0},
  };
  for (const Step& step : steps) {
    now = RefusalThrottle::Clock::time_point{} + step.at;
    EXPECT_EQ(throttle.admit(step.user), step.logged) << step.at.count() << "s, uid " << step.user.value_or(0);
  }
}

TEST(RefusalThrottleTest, ManyUsersAreForgottenOnlyWhenTheyHaveNothingLeftToReport) {
  RefusalThrottle::Clock::time_point now{};
  RefusalThrottle throttle([&] { return now; });
  ASSERT_EQ(throttle.admit(1), 0u);
  ASSERT_EQ(throttle.admit(1), std::nullopt);
  for (std::uint32_t uid = 2; uid <= RefusalThrottle::kMaxUsers; ++uid) ASSERT_EQ(throttle.admit(uid), 0u);
  now += RefusalThrottle::kWindow;
  EXPECT_EQ(throttle.admit(100'000), 0u);  // the quiet ones make room
  EXPECT_EQ(throttle.admit(1), 1u);       // and the one left out is still counted
  EXPECT_EQ(throttle.admit(2), 0u);       // forgotten: a first refusal again
}

}  // namespace
}  // namespace qor::agent::ipc
