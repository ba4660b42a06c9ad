// The kill-switch requests over the real pipe. The agent runs the in-memory filter engine
// (QOR_FILTER_ENGINE=memory), so this needs no firewall rights; the root tests cover nftables.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "agent_process.h"
#include "pipe_client.h"

namespace qor::testing {
namespace {

using nlohmann::json;

// Each test starts its own agent with the in-memory filter engine and a placeholder tunnel
// program, so state never carries over between tests.
class KillSwitchRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program file only has to exist: engage with no params takes this path from
    // QOR_SINGBOX_EXE and fails on a path that does not exist, as the missing-program test shows.
    program_ = agent_.root() / "sing-box";
    std::ofstream(program_) << "#!/bin/sh\n";
    agent_.start(AgentProcess::Options{
        .service_mode = false,
        .environment = {{"QOR_FILTER_ENGINE", "memory"}, {"QOR_SINGBOX_EXE", program_.string()}},
        .wait_for_pipe = true});
  }

  // One request on its own authenticated connection; the whole reply envelope.
  json call(const std::string& method, json params = nullptr) {
    // A new connection per call, authenticated with the token of the running agent; an
    // unauthenticated request is recorded as a failure but still sent.
    PipeClient connection = PipeClient::connect(agent_.pipe_path());
    EXPECT_TRUE(connection.authenticate(agent_.token()));
    // The fixed id 1 lets ok() build the whole expected envelope, so a reply compares equal only
    // if id, ok and result all match.
    json request{{"id", 1}, {"method", method}};
    if (!params.is_null()) request["params"] = std::move(params);
    return connection.request(request);
  }

  static json ok(json result) { return json{{"id", 1}, {"ok", true}, {"result", std::move(result)}}; }

  // The agent takes the tunnel interface from the first tun inbound of this file when the request
  // gives no usable alias.
  void write_tunnel_config(const std::string& interface_name) {
    const auto folder = agent_.program_data() / "QOR" / "runtime";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.json") << json{{"inbounds", {{{"type", "tun"}, {"interface_name", interface_name}}}}}.dump();
  }

  // Counts every start position of text in all agent output so far, so counts add up over the
  // whole test, not per call.
  std::size_t occurrences(const std::string& text) const {
    const std::string output = agent_.output();
    std::size_t count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
  }

  AgentProcess agent_;
  std::filesystem::path program_;
};

TEST_F(KillSwitchRequestsTest, EngageStatusDisengageFollowTheMethodTable) {
  EXPECT_EQ(call("kill_switch_status"), ok({{"engaged", false}}));

  // With no config.json there is no interface to permit: the alias is null and the set is 6
  // filters, the 8 of the full set minus the two interface permits.
  const json engaged = ok({{"engaged", true}, {"singbox_path", program_.string()}, {"tun_iface_alias", nullptr}});
  EXPECT_EQ(call("kill_switch_engage"), engaged);
  EXPECT_EQ(occurrences("kill-switch engaged: 6 filters installed"), 1u) << agent_.output();
  EXPECT_EQ(call("kill_switch_status"), ok({{"engaged", true}}));
  EXPECT_EQ(call("state")["result"]["kill_switch_engaged"], true);

  // A second engage changes nothing and says so.
  EXPECT_EQ(call("kill_switch_engage"), engaged);
  // One "WFP engine opened" line after two engages shows that the second engage opened no new
  // session.
  EXPECT_EQ(occurrences("kill-switch already engaged \u2014 no-op"), 1u);
  EXPECT_EQ(occurrences("WFP engine opened, sublayer_key="), 1u);

  EXPECT_EQ(call("kill_switch_disengage"), ok({{"engaged", false}}));
  EXPECT_EQ(occurrences("kill-switch disengaged on demand"), 1u);
  EXPECT_EQ(call("state")["result"]["kill_switch_engaged"], false);
  // A disengage while not engaged still succeeds with engaged false and only logs a warning.
  EXPECT_EQ(call("kill_switch_disengage"), ok({{"engaged", false}}));
  EXPECT_EQ(occurrences("WARN qor_agent::wfp::controller: kill-switch disengage called but was not engaged"), 1u)
      << agent_.output();
}

TEST_F(KillSwitchRequestsTest, ParamsThatAreNotTextFallBackToTheConfiguredInterface) {
  write_tunnel_config("qor-tun-c0ffee");
  // An alias of 7 is not text, so it is ignored and the alias from config.json is used;
  // singbox_path as text is taken.
  const json reply = call("kill_switch_engage", {{"tun_iface_alias", 7}, {"singbox_path", program_.string()}});
  EXPECT_EQ(reply, ok({{"engaged", true}, {"singbox_path", program_.string()}, {"tun_iface_alias", "qor-tun-c0ffee"}}));
  // The in-memory engine knows no interfaces, so the permit falls back with the lookup's code.
  EXPECT_TRUE(std::regex_search(agent_.output(),
                                std::regex("WARN qor_agent::wfp::kill_switch: kill-switch: could not install TUN-interface "
                                           "permit for 'qor-tun-c0ffee': ConvertInterfaceAliasToLuid\\('qor-tun-c0ffee'\\) "
                                           "rc=0x[0-9a-f]{8}; falling back")))
      << agent_.output();
}

TEST_F(KillSwitchRequestsTest, AMissingProgramFailsTheRequestAndLeavesNothingEngaged) {
  const json reply = call("kill_switch_engage", {{"singbox_path", "/nonexistent/sing-box"}});
  EXPECT_EQ(reply, (json{{"id", 1}, {"ok", false}, {"error", "permit-app: file does not exist: /nonexistent/sing-box"}}));
  EXPECT_EQ(occurrences("kill_switch_engage failed: permit-app: file does not exist: /nonexistent/sing-box"), 1u);
  EXPECT_EQ(call("kill_switch_status"), ok({{"engaged", false}}));
}

// After SIGINT the agent must log the signal, then the on-demand release, then the filter removal,
// and only then exit.
TEST_F(KillSwitchRequestsTest, StoppingTheAgentReleasesTheKillSwitchFirst) {
  ASSERT_TRUE(call("kill_switch_engage")["ok"]);
  ASSERT_EQ(agent_.stop(SIGINT), 0);
  const std::string output = agent_.output();
  const auto signalled = output.find("agent_loop: shutdown signal received");
  const auto released = output.find("kill-switch disengaged on demand");
  const auto removed = output.find("INFO qor_agent::wfp::kill_switch: kill-switch disengaged\n");
  const auto exited = output.find("agent_loop: clean exit");
  ASSERT_NE(exited, std::string::npos) << output;
  EXPECT_LT(signalled, released);
  EXPECT_LT(released, removed);
  EXPECT_LT(removed, exited);
}

}  // namespace
}  // namespace qor::testing
