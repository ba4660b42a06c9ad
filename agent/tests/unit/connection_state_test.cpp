// The connection state's transitions and the "state" result they produce.
#include "ipc/connection_state.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <vector>

namespace qor::agent::ipc {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionState::Clock;

const Clock::time_point kStart{};

std::string result_at(const ConnectionState& state, Clock::time_point now, bool kill_switch = false) {
  return state_result(state.snapshot(), now, kill_switch).dump();
}

class ConnectionStateTest : public ::testing::Test {
 protected:
  std::optional<ConnectionState::Operation> connect() { return state_.begin_connect(kStart, io_.get_executor()); }
  std::optional<ConnectionState::Operation> disconnect() { return state_.begin_disconnect(io_.get_executor()); }
  template <typename Variant>
  bool shows() const {
    return std::holds_alternative<Variant>(state_.snapshot());
  }

  asio::io_context io_;
  ConnectionState state_;
};

TEST_F(ConnectionStateTest, ResultOfEachStateWithMembersInNameOrder) {
  EXPECT_EQ(result_at(state_, kStart, true), R"({"kill_switch_engaged":true,"state":"idle"})");

  const auto connecting = connect();
  ASSERT_TRUE(connecting);
  EXPECT_EQ(result_at(state_, kStart), R"({"kill_switch_engaged":false,"profile_hash":"","state":"connecting"})");

  state_.connected(connecting->number, "abc", kStart);
  EXPECT_EQ(result_at(state_, kStart + 999ms),
            R"({"kill_switch_engaged":false,"profile_hash":"abc","state":"connected","uptime_s":0})");
  EXPECT_EQ(result_at(state_, kStart + 61s + 999ms),
            R"({"kill_switch_engaged":false,"profile_hash":"abc","state":"connected","uptime_s":61})");

  ASSERT_TRUE(disconnect());
  EXPECT_EQ(result_at(state_, kStart), R"({"kill_switch_engaged":false,"state":"disconnecting"})");

  const auto failing = connect();
  state_.connect_failed(failing->number, "boom: cause", kStart);
  EXPECT_EQ(result_at(state_, kStart), R"({"kill_switch_engaged":false,"reason":"boom: cause","state":"failed"})");
}

TEST_F(ConnectionStateTest, ConnectIsRefusedOnlyWhileConnectingOrConnected) {
  const auto first = connect();
  ASSERT_TRUE(first);
  EXPECT_FALSE(connect());  // connecting
  state_.connected(first->number, "abc", kStart);
  EXPECT_FALSE(connect());  // connected
  const auto stopping = disconnect();
  ASSERT_TRUE(stopping);
  const auto second = connect();  // from disconnecting
  ASSERT_TRUE(second);
  state_.connect_failed(second->number, "no", kStart);
  const auto third = connect();  // from failed
  ASSERT_TRUE(third);

  const auto last = disconnect();
  state_.disconnected(last->number);
  EXPECT_FALSE(disconnect());  // idle: nothing to do, and it stays idle
  EXPECT_TRUE(shows<ConnectionState::Idle>());
}

// The state shows the last admitted operation until that one ends: an earlier one ending
// changes nothing, so a stop that ends while a newer connect waits does not make it idle, and a
// start that ends while a disconnect waits does not make it connected.
TEST_F(ConnectionStateTest, OnlyTheLastAdmittedOperationSettlesTheState) {
  const auto start = connect();
  const auto stop = disconnect();
  ASSERT_TRUE(start && stop);
  EXPECT_FALSE(state_.connected(start->number, "abc", kStart));
  EXPECT_TRUE(shows<ConnectionState::Disconnecting>());

  const auto restart = connect();
  ASSERT_TRUE(restart);
  state_.disconnected(stop->number);
  EXPECT_TRUE(shows<ConnectionState::Connecting>());
  state_.connect_failed(start->number, "late", kStart);
  EXPECT_TRUE(shows<ConnectionState::Connecting>());
  EXPECT_TRUE(state_.connected(restart->number, "def", kStart));
  EXPECT_TRUE(shows<ConnectionState::Connected>());
}

TEST_F(ConnectionStateTest, OperationsTakeTheirTurnsInTheOrderOfAdmission) {
  std::vector<std::string> order;
  auto run = [&](ConnectionState::Operation operation, std::string name) -> asio::awaitable<void> {
    const auto turn = co_await operation.place.acquire();
    order.push_back(name + " begins");
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // others get to run
    order.push_back(name + " ends");
  };
  // Admitted in this order, started the other way round.
  auto start = connect();
  auto stop = disconnect();
  auto restart = connect();
  asio::co_spawn(io_, run(std::move(*restart), "restart"), asio::detached);
  asio::co_spawn(io_, run(std::move(*stop), "stop"), asio::detached);
  asio::co_spawn(io_, run(std::move(*start), "start"), asio::detached);
  io_.run();
  EXPECT_EQ(order, (std::vector<std::string>{"start begins", "start ends", "stop begins", "stop ends", "restart begins",
                                             "restart ends"}));
}

TEST_F(ConnectionStateTest, LostTunnelFailsOnlyItsOwnConnectedPeriod) {
  const auto first_start = connect();
  const auto first = state_.connected(first_start->number, "one", kStart);
  ASSERT_TRUE(first);

  // Disconnecting already: the death is the stop's business.
  const auto stop = disconnect();
  state_.tunnel_lost(*first, "died", kStart);
  EXPECT_TRUE(shows<ConnectionState::Disconnecting>());
  state_.disconnected(stop->number);

  // A late report about the first tunnel leaves the second one alone.
  const auto second_start = connect();
  const auto second = state_.connected(second_start->number, "two", kStart);
  state_.tunnel_lost(*first, "died", kStart);
  EXPECT_TRUE(shows<ConnectionState::Connected>());

  state_.tunnel_lost(*second, "sing-box exited unexpectedly (status=exit code: 7)", kStart);
  EXPECT_EQ(
      result_at(state_, kStart),
      R"json({"kill_switch_engaged":false,"reason":"sing-box exited unexpectedly (status=exit code: 7)","state":"failed"})json");
}

}  // namespace
}  // namespace qor::agent::ipc
