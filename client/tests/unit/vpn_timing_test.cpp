// Recovery's pauses between reconnects.
#include <gtest/gtest.h>

#include "core/vpn/vpn_timing.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;

TEST(RecoveryPause, DoublesFromTwoSecondsAndStopsAtTheCeiling) {
  const RecoveryTiming timing;
  const struct {
    int made;
    std::chrono::milliseconds pause;
  } cases[] = {{1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 32s}, {6, 60s}, {7, 60s}, {1000, 60s}};
  for (const auto& c : cases) EXPECT_EQ(recoveryPause(timing, c.made), c.pause) << c.made;
  // A ceiling that is no power of two of the first pause is reached exactly, not overshot.
  EXPECT_EQ(recoveryPause(RecoveryTiming{.firstDelay = 300ms, .maxDelay = 1000ms}, 3), 1000ms);
}

}  // namespace
}  // namespace qor::client
