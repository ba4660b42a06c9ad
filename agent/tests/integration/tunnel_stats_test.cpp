// The "stats" request over the real pipe, with the real agent running the fake tunnel program.
// The fake makes no interface, so the profiles name interfaces that exist (loopback) or do not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent_process.h"
#include "pipe_client.h"

namespace qor::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const json kIdleStats{{"received_bytes", 0}, {"sent_bytes", 0}, {"state", "idle"}, {"uptime_s", 0}};

// Sends `count` datagrams of `size` bytes to the discard port on loopback.
void send_over_loopback(int count, std::size_t size) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string payload(size, 'q');
  for (int i = 0; i < count; ++i) {
    ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  ::close(fd);
}

class TunnelStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_.start(AgentProcess::Options{
        .service_mode = false, .environment = {{"QOR_SINGBOX_EXE", QOR_FAKE_SINGBOX}}, .wait_for_pipe = true, .launcher = {}});
  }

  json call(const std::string& method, json params = nullptr) {
    PipeClient connection = PipeClient::connect(agent_.pipe_path());
    EXPECT_TRUE(connection.authenticate(agent_.token()));
    json request{{"method", method}};
    if (!params.is_null()) request["params"] = std::move(params);
    return connection.request(request);
  }

  json connect_with(json inbounds) {
    return call("connect", {{"profile", {{"inbounds", std::move(inbounds)}, {"fake_singbox", json::object()}}}});
  }
  json connect_with_tun(const std::string& interface_name) {
    return connect_with(json::array({{{"type", "tun"}, {"interface_name", interface_name}}}));
  }

  AgentProcess agent_;
};

TEST_F(TunnelStatsTest, ConnectedStatsAreTheInterfacesCountersAndTheUptimeOtherwiseZeros) {
  EXPECT_EQ(call("stats"), (json{{"ok", true}, {"result", kIdleStats}}));

  // Loopback stands in for the tunnel: real counters that this test can move.
  ASSERT_TRUE(connect_with_tun("lo")["ok"]) << agent_.output();
  const json before = call("stats")["result"];
  EXPECT_EQ(before["state"], "connected");
  EXPECT_EQ(before["uptime_s"], 0);
  send_over_loopback(10, 1000);
  const json after = call("stats")["result"];
  // Other programs use loopback too: at least what this test sent, never less than before.
  EXPECT_GE(after["sent_bytes"].get<std::uint64_t>(), before["sent_bytes"].get<std::uint64_t>() + 10'000) << after;
  EXPECT_GE(after["received_bytes"].get<std::uint64_t>(), before["received_bytes"].get<std::uint64_t>() + 10'000)
      << after;
  EXPECT_TRUE(eventually([&] { return call("stats")["result"]["uptime_s"].get<int>() >= 1; }, 3s));

  EXPECT_TRUE(call("disconnect")["ok"]);
  EXPECT_EQ(call("stats")["result"], kIdleStats);
}

TEST_F(TunnelStatsTest, CountersThatCannotBeReadAreAFailureNeverZeros) {
  const struct {
    json inbounds;
    std::string error;
  } cases[] = {
      {json::array({{{"type", "tun"}, {"interface_name", "qor-tun-0a1b2c"}}}),
       "stats: read /sys/class/net/qor-tun-0a1b2c/statistics/tx_bytes: No such file or directory"},
      // A name that would lead out of the interface folder is refused before any file is opened.
      {json::array({{{"type", "tun"}, {"interface_name", "../../../proc/self"}}}),
       "stats: not an interface name: \"../../../proc/self\""},
      {json::array({{{"type", "tun"}, {"interface_name", ".."}}}), "stats: not an interface name: \"..\""},
      {json::array({{{"type", "mixed"}, {"listen", "127.0.0.1"}}}), "stats: the running profile names no tun interface"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inbounds.dump());
    ASSERT_TRUE(connect_with(c.inbounds)["ok"]) << agent_.output();
    EXPECT_EQ(call("stats"), (json{{"ok", false}, {"error", c.error}}));
    EXPECT_EQ(call("state")["result"]["state"], "connected");  // reading changed nothing
    EXPECT_TRUE(call("disconnect")["ok"]);
  }
}

}  // namespace
}  // namespace qor::testing
