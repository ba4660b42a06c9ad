/*
 * Checks that clock_skew_gate::warning stays silent for skew within five minutes either way, or
 * when no skew is known. Beyond that it gives a Russian warning naming the whole minutes.
 */
#include <gtest/gtest.h>

#include "core/vpn/clock_skew_gate.h"
#include "qt_print.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;

// Exactly 5 min passes and 5 min 1 s warns. Minutes are cut down, not rounded: 7 min 59 s names 7,
// and 3 h names 180. Positive skew is worded as the clock running behind, negative as running
// ahead.
TEST(ClockSkewGate, PassesUpToFiveMinutesEitherWayAndNamesTheWholeMinutesBeyond) {
  const struct {
    std::optional<std::chrono::milliseconds> skew;
    const char* expected;  // nullptr: no warning
  } cases[] = {
      {std::nullopt, nullptr},
      {0ms, nullptr},
      {5min, nullptr},
      {-5min, nullptr},
      {5min + 1s, "отстают на 5 мин"},
      {-(7min + 59s), "спешат на 7 мин"},
      {3h, "отстают на 180 мин"},
  };
  for (const auto& testCase : cases) {
    const auto warning = clock_skew_gate::warning(testCase.skew);
    if (!testCase.expected) {
      // -1 stands in the failure message when no skew was given.
      EXPECT_FALSE(warning) << (testCase.skew ? testCase.skew->count() : -1);
      continue;
    }
    ASSERT_TRUE(warning) << testCase.expected;
    EXPECT_TRUE(warning->contains(QString::fromUtf8(testCase.expected))) << warning->toStdString();
  }
  // The whole text is checked once, for the running-ahead wording.
  EXPECT_EQ(clock_skew_gate::warning(-(7min + 59s)),
            QStringLiteral("Часы устройства спешат на 7 мин от сервера. Откройте настройки устройства → Дата и время, "
                           "включите автосинхронизацию и попробуйте снова."));
}

}  // namespace
}  // namespace qor::client
