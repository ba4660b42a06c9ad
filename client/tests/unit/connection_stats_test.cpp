// The connected card's stats: their texts, and the poller that asks for them only while they can
// be seen.
#include <gtest/gtest.h>

#include <deque>

#include "async_test.h"
#include "core/vpn/connection_stats_poller.h"
#include "features/home/connection_stats_labels.h"
#include "log_lines.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;
using StatsResult = AgentResult<std::optional<ConnectionStats>>;

TEST(ConnectionStatsLabels, BytesInRussianBinaryUnits) {
  constexpr quint64 kKb = 1024;
  constexpr quint64 kMb = kKb * kKb;
  constexpr quint64 kGb = kMb * kKb;
  const struct {
    quint64 bytes;
    const char* expected;
  } cases[] = {
      {0, "0 Б"},
      {1023, "1023 Б"},
      {1024, "1 КБ"},
      {1535, "1 КБ"},
      {1536, "2 КБ"},
      {1023 * kKb + 511, "1023 КБ"},
      // Rounding would give 1024 КБ: the next unit shows it instead.
      {1023 * kKb + 512, "1.0 МБ"},
      {kMb + kMb / 5, "1.2 МБ"},
      {34 * kMb + kMb / 2, "34.5 МБ"},
      {kGb - kMb / 20 - 1, "1023.9 МБ"},
      {kGb - kMb / 20, "1.0 ГБ"},
      {5 * kGb + kGb / 4, "5.3 ГБ"},
      {2048 * kGb, "2048.0 ГБ"},
  };
  for (const auto& c : cases) EXPECT_EQ(byteSizeLabel(c.bytes), QString::fromUtf8(c.expected)) << c.bytes;
  EXPECT_EQ(trafficLabel(kMb + kMb / 5, 34 * kMb + kMb / 2), QStringLiteral("↑ 1.2 МБ  ↓ 34.5 МБ"));
}

TEST(ConnectionStatsLabels, UptimeAsHoursMinutesSeconds) {
  EXPECT_EQ(uptimeLabel(0s), QStringLiteral("В сети 00:00:00"));
  EXPECT_EQ(uptimeLabel(1h + 23min + 45s), QStringLiteral("В сети 01:23:45"));
  EXPECT_EQ(uptimeLabel(100h + 59s), QStringLiteral("В сети 100:00:59"));
}

// A poller over a scripted agent: each fetch takes the next scripted result (the last one again
// when the script has run out) and is counted.
class ConnectionStatsPollerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  ConnectionStatsPoller::Fetch fetch() {
    return [this]() -> QCoro::Task<StatsResult> {
      ++fetches;
      StatsResult result = replies.front();
      if (replies.size() > 1) replies.pop_front();
      co_return result;
    };
  }

  static StatsResult stats(qint64 uptime, quint64 sent, quint64 received) {
    return AgentOk<std::optional<ConnectionStats>>{
        ConnectionStats{.uptime = std::chrono::seconds(uptime), .sentBytes = sent, .receivedBytes = received}};
  }

  std::deque<StatsResult> replies{stats(1, 10, 20)};
  int fetches = 0;
  NetworkLog log;
};

TEST_F(ConnectionStatsPollerTest, PollsOnlyWhileTheWindowIsOnScreenAndTheTunnelIsUp) {
  runAsync([&]() -> QCoro::Task<void> {
    ConnectionStatsPoller poller(fetch(), log, 20ms);
    poller.setTunnelUp(true);
    co_await testing::settle(100ms);
    EXPECT_EQ(fetches, 0);  // the window was never shown
    EXPECT_FALSE(poller.latest());

    poller.setWindowOnScreen(true);
    EXPECT_TRUE(poller.isPolling());
    EXPECT_EQ(fetches, 1);  // at once, not a period later
    EXPECT_EQ(poller.latest(), (ConnectionStats{.uptime = 1s, .sentBytes = 10, .receivedBytes = 20}));
    co_await testing::settle(100ms);
    EXPECT_GE(fetches, 3);

    poller.setWindowOnScreen(false);
    EXPECT_FALSE(poller.isPolling());
    const int whileShown = fetches;
    co_await testing::settle(100ms);
    EXPECT_EQ(fetches, whileShown);
    // What was last seen stays for when the window comes back; it is asked again at once then.
    EXPECT_TRUE(poller.latest());
    poller.setWindowOnScreen(true);
    EXPECT_EQ(fetches, whileShown + 1);

    // The tunnel going down stops the polls and forgets its numbers.
    poller.setTunnelUp(false);
    EXPECT_FALSE(poller.isPolling());
    EXPECT_FALSE(poller.latest());
    const int whileUp = fetches;
    co_await testing::settle(100ms);
    EXPECT_EQ(fetches, whileUp);
  });
}

TEST_F(ConnectionStatsPollerTest, AFailureHidesTheStatsAndIsLoggedOnceUntilTheyComeBack) {
  replies = {stats(1, 10, 20), AgentRpcError{QStringLiteral("stats: no interface")},
             AgentRpcError{QStringLiteral("stats: no interface")}, AgentRpcError{QStringLiteral("stats: no interface")},
             stats(5, 50, 60)};
  runAsync([&]() -> QCoro::Task<void> {
    ConnectionStatsPoller poller(fetch(), log, 20ms);
    int changes = 0;
    QObject::connect(&poller, &ConnectionStatsPoller::changed, [&] { ++changes; });
    poller.setWindowOnScreen(true);
    poller.setTunnelUp(true);
    EXPECT_TRUE(poller.latest());
    EXPECT_TRUE(co_await testing::waitUntil([&] { return !poller.latest(); }, 2s));
    EXPECT_TRUE(co_await testing::waitUntil([&] { return poller.latest().has_value(); }, 2s));
    EXPECT_EQ(poller.latest(), (ConnectionStats{.uptime = 5s, .sentBytes = 50, .receivedBytes = 60}));
    EXPECT_EQ(changes, 3);  // shown, hidden, shown again
    EXPECT_EQ(testing::logLines(log, QStringLiteral("vpn")),
              (QStringList{QStringLiteral("connection stats unavailable: stats: no interface"),
                           QStringLiteral("connection stats available again")}));
  });
}

}  // namespace
}  // namespace qor::client
