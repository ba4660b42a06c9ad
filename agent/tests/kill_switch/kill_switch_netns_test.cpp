// The kill switch on the real firewall: the agent runs in a network namespace made by the test,
// whose only other host is a peer namespace behind a veth pair; probes show what gets out.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "agent_process.h"
#include "netns_world.h"
#include "pipe_client.h"

namespace qor::testing {
namespace {

using nlohmann::json;

constexpr const char* kTunAlias = "qor-tun-5e5e5e";
constexpr const char* kTunnelGid = "48213";
constexpr const char* kTunnelUid = "48214";
constexpr const char* kPort = "7001";
constexpr const char* kLoopbackPort = "7002";
// A refused connection must fail at once, not after a time-out.
constexpr long kPromptMs = 500;

struct Probe {
  std::string outcome;
  long elapsed_ms = -1;
};

class KillSwitchNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = NetnsWorld::unavailable_reason()) GTEST_SKIP() << *reason;
    world_.emplace();
    ASSERT_TRUE(world_->ok()) << world_->error();
    peer_v4_.emplace(world_->in_peer({QOR_NET_PROBE, "serve", NetnsWorld::kPeerV4, kPort}), "ready");
    peer_v6_.emplace(world_->in_peer({QOR_NET_PROBE, "serve", NetnsWorld::kPeerV6, kPort}), "ready");
    local_.emplace(std::vector<std::string>{QOR_NET_PROBE, "serve", "127.0.0.1", kLoopbackPort}, "ready");
    ASSERT_TRUE(peer_v4_->ready() && peer_v6_->ready() && local_->ready());
    // A fresh link needs a moment before IPv6 neighbours answer; wait for it, a bounded number of times.
    for (const char* peer : {NetnsWorld::kPeerV4, NetnsWorld::kPeerV6}) {
      bool reached = false;
      for (int attempt = 0; attempt < 10 && !reached; ++attempt) reached = probe("tcp", peer, kPort).outcome == "connected";
      ASSERT_TRUE(reached) << "the peer " << peer << " does not answer";
    }
  }

  void start_agent(const std::string& tunnel_program) {
    program_ = tunnel_program;
    agent_.start(AgentProcess::Options{
        .service_mode = false,
        .environment = {{"QOR_TUNNEL_UID", kTunnelUid}, {"QOR_TUNNEL_GID", kTunnelGid}, {"QOR_SINGBOX_EXE", tunnel_program}},
        .wait_for_pipe = true});
  }

  // The tunnel's interface as the tunnel program would make it, named in the tunnel configuration.
  void create_tun_interface() {
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"ip", "tuntap", "add", "dev", kTunAlias, "mode", "tun"},
             {"ip", "link", "set", kTunAlias, "up"},
             {"ip", "addr", "add", "10.231.9.1/24", "dev", kTunAlias}}) {
      const auto result = run_command(step);
      ASSERT_EQ(result.status, 0) << result.output;
    }
    const auto folder = agent_.program_data() / "QOR" / "runtime";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.json") << tunnel_profile().dump(2);
  }

  json tunnel_profile(json fake = json::object()) const {
    return json{{"inbounds", {{{"type", "tun"}, {"interface_name", kTunAlias}}}}, {"fake_singbox", std::move(fake)}};
  }

  json call(const std::string& method, json params = nullptr) {
    PipeClient connection = PipeClient::connect(agent_.pipe_path());
    EXPECT_TRUE(connection.authenticate(agent_.token()));
    json request{{"method", method}};
    if (!params.is_null()) request["params"] = std::move(params);
    return connection.request(request);
  }

  static Probe probe(const std::string& kind, const std::string& address, const std::string& port,
                     std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{QOR_NET_PROBE, kind, address, port, "--wait-ms", "1000"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::istringstream words(run_command(argv).output);
    Probe result;
    words >> result.outcome >> result.elapsed_ms;
    return result;
  }

  static std::string ruleset() { return run_command({"nft", "list", "ruleset"}).output; }

  void expect_peer_reachable(std::vector<std::string> extra = {}) {
    EXPECT_EQ(probe("tcp", NetnsWorld::kPeerV4, kPort, extra).outcome, "connected");
    EXPECT_EQ(probe("udp", NetnsWorld::kPeerV4, kPort, extra).outcome, "echoed");
    EXPECT_EQ(probe("tcp", NetnsWorld::kPeerV6, kPort, extra).outcome, "connected");
    EXPECT_EQ(probe("udp", NetnsWorld::kPeerV6, kPort, extra).outcome, "echoed");
  }

  std::optional<NetnsWorld> world_;
  std::optional<BackgroundProcess> peer_v4_;
  std::optional<BackgroundProcess> peer_v6_;
  std::optional<BackgroundProcess> local_;
  AgentProcess agent_;
  std::string program_;
};

TEST_F(KillSwitchNetnsTest, OnlyLoopbackTheTunnelInterfaceAndTheTunnelGroupGetOut) {
  // Any existing file serves as the tunnel program: the permit follows the group, not the file.
  start_agent(QOR_NET_PROBE);
  create_tun_interface();
  expect_peer_reachable();

  const json engaged = call("kill_switch_engage");
  ASSERT_EQ(engaged, (json{{"ok", true},
                           {"result", {{"engaged", true}, {"singbox_path", program_}, {"tun_iface_alias", kTunAlias}}}}))
      << agent_.output();
  EXPECT_NE(agent_.output().find("kill-switch engaged: 8 filters installed"), std::string::npos) << agent_.output();
  EXPECT_NE(ruleset().find("table inet qor_ks_"), std::string::npos);

  for (const char* peer : {NetnsWorld::kPeerV4, NetnsWorld::kPeerV6}) {
    SCOPED_TRACE(peer);
    const Probe tcp = probe("tcp", peer, kPort);
    EXPECT_EQ(tcp.outcome, "refused");
    EXPECT_LT(tcp.elapsed_ms, kPromptMs);
    const Probe udp = probe("udp", peer, kPort);
    EXPECT_EQ(udp.outcome, "blocked:EPERM");
    EXPECT_LT(udp.elapsed_ms, kPromptMs);
  }
  EXPECT_EQ(probe("tcp", "127.0.0.1", kLoopbackPort).outcome, "connected");
  // Nothing listens behind the tunnel interface; what matters is that the datagram may leave.
  EXPECT_EQ(probe("udp", "10.231.9.2", kPort, {"--device", kTunAlias}).outcome, "sent");
  // Neighbour discovery is not a connection: with the cache emptied, the tunnel group still gets out,
  // also as the tunnel user, which the tunnel program runs as.
  ASSERT_EQ(run_command({"ip", "neigh", "flush", "all"}).status, 0);
  expect_peer_reachable({"--gid", kTunnelGid});
  expect_peer_reachable({"--gid", kTunnelGid, "--uid", kTunnelUid});
  EXPECT_EQ(call("state")["result"]["kill_switch_engaged"], true);

  EXPECT_EQ(call("kill_switch_disengage"), (json{{"ok", true}, {"result", {{"engaged", false}}}}));
  expect_peer_reachable();
  EXPECT_EQ(ruleset(), "");

  // Without the interface permit, the tunnel interface is blocked like any other.
  const json without_tun = call("kill_switch_engage", {{"tun_iface_alias", "qor-tun-absent"}});
  ASSERT_TRUE(without_tun["ok"]) << without_tun;
  EXPECT_NE(agent_.output().find("ConvertInterfaceAliasToLuid('qor-tun-absent') rc=0x00000013"), std::string::npos);
  EXPECT_EQ(probe("udp", "10.231.9.2", kPort, {"--device", kTunAlias}).outcome, "blocked:EPERM");
  EXPECT_EQ(probe("tcp", NetnsWorld::kPeerV4, kPort, {"--gid", kTunnelGid}).outcome, "connected");
  EXPECT_TRUE(call("kill_switch_disengage")["ok"]);
  EXPECT_EQ(ruleset(), "");
}

#ifdef QOR_FAKE_SINGBOX
TEST_F(KillSwitchNetnsTest, StoppingTheAgentRemovesTheTableBeforeTheTunnelProgramStops) {
  // A copy the tunnel user may run wherever the build folder is.
  const auto program = agent_.root() / "fake-singbox";
  std::filesystem::copy_file(QOR_FAKE_SINGBOX, program);
  start_agent(program.string());
  // The tunnel user may write in the tunnel folder alone.
  const auto pid_file = agent_.program_data() / "QOR" / "runtime" / "tunnel" / "fake.pid";
  const json connected = call("connect", {{"profile", tunnel_profile({{"pid_file", pid_file.string()}})}});
  ASSERT_TRUE(connected["ok"]) << connected << agent_.output();
  ASSERT_TRUE(call("kill_switch_engage")["ok"]) << agent_.output();
  ASSERT_NE(ruleset().find("table inet qor_ks_"), std::string::npos);

  // The tunnel program runs as the tunnel user, with the group that the program permit lets out.
  std::string pid;
  std::ifstream(pid_file) >> pid;
  std::ifstream status("/proc/" + pid + "/status");
  std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(std::string("\nUid:\t") + kTunnelUid + "\t"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("\nGid:\t") + kTunnelGid + "\t"), std::string::npos) << text;

  ASSERT_EQ(agent_.stop(SIGTERM), 0);
  const std::string output = agent_.output();
  const auto removed = output.find("INFO qor_agent::wfp::kill_switch: kill-switch disengaged\n");
  const auto stopping = output.find("stopping sing-box pid=");
  const auto exited = output.find("agent_loop: clean exit");
  ASSERT_NE(removed, std::string::npos) << output;
  ASSERT_NE(stopping, std::string::npos) << output;
  EXPECT_LT(removed, stopping);
  EXPECT_LT(stopping, exited);
  EXPECT_EQ(ruleset(), "");
}
#endif

}  // namespace
}  // namespace qor::testing
