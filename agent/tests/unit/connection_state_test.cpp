// The connection state's transitions and the "state" result they produce.
#include "ipc/connection_state.h"

#include <gtest/gtest.h>

namespace qor::agent::ipc {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionState::Clock;

const Clock::time_point kStart{};

std::string result_at(const ConnectionState& state, Clock::time_point now, bool kill_switch = false) {
  return state_result(state.snapshot(), now, kill_switch).dump();
}

TEST(ConnectionStateTest, ResultOfEachStateWithMembersInNameOrder) {
  ConnectionState state;
  EXPECT_EQ(result_at(state, kStart, true), R"({"kill_switch_engaged":true,"state":"idle"})");

  ASSERT_TRUE(state.begin_connect(kStart));
  EXPECT_EQ(result_at(state, kStart), R"({"kill_switch_engaged":false,"profile_hash":"","state":"connecting"})");

  state.connected("abc", kStart);
  EXPECT_EQ(result_at(state, kStart + 999ms),
            R"({"kill_switch_engaged":false,"profile_hash":"abc","state":"connected","uptime_s":0})");
  EXPECT_EQ(result_at(state, kStart + 61s + 999ms),
            R"({"kill_switch_engaged":false,"profile_hash":"abc","state":"connected","uptime_s":61})");

  ASSERT_TRUE(state.begin_disconnect());
  EXPECT_EQ(result_at(state, kStart), R"({"kill_switch_engaged":false,"state":"disconnecting"})");

  state.connect_failed("boom: cause", kStart);
  EXPECT_EQ(result_at(state, kStart), R"({"kill_switch_engaged":false,"reason":"boom: cause","state":"failed"})");
}

TEST(ConnectionStateTest, ConnectIsRefusedOnlyWhileConnectingOrConnected) {
  ConnectionState state;
  ASSERT_TRUE(state.begin_connect(kStart));
  EXPECT_FALSE(state.begin_connect(kStart));  // connecting
  state.connected("abc", kStart);
  EXPECT_FALSE(state.begin_connect(kStart));  // connected
  EXPECT_TRUE(state.begin_disconnect());
  EXPECT_TRUE(state.begin_connect(kStart));  // from disconnecting
  state.connect_failed("no", kStart);
  EXPECT_TRUE(state.begin_connect(kStart));  // from failed

  state.disconnected();
  EXPECT_FALSE(state.begin_disconnect());  // idle: nothing to do, and it stays idle
  EXPECT_TRUE(std::holds_alternative<ConnectionState::Idle>(state.snapshot()));
}

TEST(ConnectionStateTest, LostTunnelFailsOnlyItsOwnConnectedPeriod) {
  ConnectionState state;
  ASSERT_TRUE(state.begin_connect(kStart));
  const auto first = state.connected("one", kStart);

  // Disconnecting already: the death is the stop's business.
  ASSERT_TRUE(state.begin_disconnect());
  state.tunnel_lost(first, "died", kStart);
  EXPECT_TRUE(std::holds_alternative<ConnectionState::Disconnecting>(state.snapshot()));
  state.disconnected();

  // A late report about the first tunnel leaves the second one alone.
  ASSERT_TRUE(state.begin_connect(kStart));
  const auto second = state.connected("two", kStart);
  state.tunnel_lost(first, "died", kStart);
  EXPECT_TRUE(std::holds_alternative<ConnectionState::Connected>(state.snapshot()));

  state.tunnel_lost(second, "sing-box exited unexpectedly (status=exit code: 7)", kStart);
  EXPECT_EQ(
      result_at(state, kStart),
      R"json({"kill_switch_engaged":false,"reason":"sing-box exited unexpectedly (status=exit code: 7)","state":"failed"})json");
}

}  // namespace
}  // namespace qor::agent::ipc
