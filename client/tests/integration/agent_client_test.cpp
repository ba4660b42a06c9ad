// The agent client against the real agent, with a recording stand-in for the service tool.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fstream>
#include <unistd.h>
#include <gtest/gtest.h>

#include "agent_world.h"
#include "async_test.h"
#include "log_lines.h"
#include "core/vpn/agent_client.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;

// Each test starts a real agent in a scratch world. If the agent or the fake tunnel program is
// absent, the test is skipped instead of failed.
class AgentClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::AgentWorld::startIn(world)) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  }

  // Every client shares the fixture's timing and log. Timing changes made before a client is built
  // reach that client, and agentLines sees what every client logged.
  AgentClient client(AgentEndpoint endpoint) { return AgentClient(std::move(endpoint), timing, log); }
  AgentClient client() { return client(world->endpoint()); }

  // Lines tagged agent, each prefixed with its level.
  QStringList agentLines() const { return testing::logLines(log, QStringLiteral("agent"), /*withLevel=*/true); }

  // Short deadlines keep the failure paths quick: half a second to open the pipe and eight seconds
  // to start the service.
  AgentTiming timing{.openDeadline = 500ms, .startDeadline = 8s};
  NetworkLog log;
  std::optional<testing::AgentWorld> world;
};

// Runs connect, the kill switch, disconnect and the update calls in order against one agent. The
// second connect is refused because the first was never disconnected.
TEST_F(AgentClientTest, EveryOperationAgainstTheRealAgent) {
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client();
    const nlohmann::ordered_json profile{{"inbounds", {{{"type", "tun"}, {"interface_name", "qor-tun-00a3f9"}}}}};

    const auto connected = co_await agent.connect(profile);
    // A successful connect returns a 64-character lowercase hex value.
    EXPECT_TRUE(std::get<0>(connected).value.contains(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))));
    const auto again = co_await agent.connect(profile);
    EXPECT_EQ(std::get<AgentRpcError>(again).message,
              QStringLiteral("already connected/connecting — call disconnect first"));

    const auto engaged = co_await agent.killSwitchEngage();
    EXPECT_TRUE(std::get<0>(engaged).value);
    EXPECT_EQ(world->state().value("kill_switch_engaged", false), true);
    const auto disengaged = co_await agent.killSwitchDisengage();
    EXPECT_FALSE(std::get<0>(disengaged).value);

    const auto disconnected = co_await agent.disconnect();
    EXPECT_TRUE(std::get<0>(disconnected).value);
    EXPECT_EQ(world->state().value("state", ""), "idle");

    const auto status = co_await agent.updateStatus();
    EXPECT_EQ(std::get<0>(status).value, nlohmann::json({{"phase", "idle"}}));
    // An http URL comes back as an RPC error from the agent, which the log records at error level.
    const QString sha(64, u'a'), sig(128, u'b'), url = QStringLiteral("http://example.org/p.zip"),
                  version = QStringLiteral("0.2.0");
    const auto refused = co_await agent.updateApply(sha, sig, url, version);
    EXPECT_EQ(std::get<AgentRpcError>(refused).message, QStringLiteral("url must be https"));
  });
  // A running agent needs no service-tool calls.
  EXPECT_TRUE(world->systemctlCalls().isEmpty());
  EXPECT_TRUE(agentLines().contains(QStringLiteral("info ← kill_switch_engage ok")));
  EXPECT_TRUE(agentLines().contains(QStringLiteral("error ✗ update.apply: url must be https")));
}

// The agent is stopped before the client exists, so the first call finds no pipe. The client then
// checks that the unit is loaded, starts it once and retries disconnect with the new token.
TEST_F(AgentClientTest, AStoppedAgentIsStartedOnceAndTheCallRepeatedWithItsNewToken) {
  world->stop();
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client();
    const auto disconnected = co_await agent.disconnect();
    EXPECT_TRUE(std::holds_alternative<AgentOk<bool>>(disconnected)) << agentLines().join(u'\n').toStdString();
  });
  // Exactly two service-tool calls are expected, in this order: the LoadState query, then a start
  // that asks for no password.
  EXPECT_EQ(world->systemctlCalls(), (QStringList{QStringLiteral("show --property=LoadState --value qor-agent.service"),
                                                  QStringLiteral("start --no-ask-password qor-agent.service")}));
  // The log tells the whole path: the request, the missing pipe, the start and the retried answer.
  EXPECT_EQ(agentLines(), (QStringList{QStringLiteral("info → disconnect"),
                                       QStringLiteral("warn pipe missing — attempting auto-start of qor-agent"),
                                       QStringLiteral("info auto-start succeeded — retrying disconnect"),
                                       QStringLiteral("info ← disconnect ok")}));
}

// Two stopped-agent cases. With the unit not installed, the call ends as AgentNotInstalled. With
// the unit installed but its start failing, AgentNotRunning carries the pipe-open failure after
// the 500 ms open deadline.
TEST_F(AgentClientTest, NoServiceNoStartAndAFailedStartSaysWhy) {
  world->stop();
  world->setInstalled(false);
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client();
    const auto notInstalled = co_await agent.killSwitchEngage();
    EXPECT_TRUE(std::holds_alternative<AgentNotInstalled>(notInstalled));
  });
  EXPECT_EQ(agentLines().last(), QStringLiteral("error service NOT INSTALLED"));

  world->setInstalled(true);
  world->setStartFails(true);
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client();
    const auto notRunning = co_await agent.killSwitchEngage();
    EXPECT_EQ(std::get<AgentNotRunning>(notRunning).message,
              QStringLiteral("auto-start of qor-agent failed: CreateFile timed out after 500ms"));
  });
  // The service tool's exit code and its stderr are logged as a warning.
  EXPECT_TRUE(agentLines().contains(QStringLiteral("warn systemctl start exit=5: Job failed.")));
  EXPECT_EQ(agentLines().last(), QStringLiteral("error auto-start failed (no permission or crashed start)"));
  // The failed start is tried exactly once.
  EXPECT_EQ(world->systemctlCalls().filter(QStringLiteral("start")).size(), 1);
}

TEST_F(AgentClientTest, ARefusedTokenIsAnAnswerNotAMissingAgent) {
  // Overwriting the token file with 64 zero characters makes the agent reject authentication.
  std::ofstream(*world->endpoint().tokenFile) << std::string(64, '0');
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client();
    const auto refused = co_await agent.disconnect();
    EXPECT_EQ(std::get<AgentRpcError>(refused).message, QStringLiteral("auth: auth: bad token"));
  });
  // A refused token is an RPC answer, so no service start is attempted.
  EXPECT_TRUE(world->systemctlCalls().isEmpty());
  // Read again and tried once more, not again and again.
  EXPECT_EQ(agentLines().filter(QStringLiteral("token refused")).size(), 1);
}

// The session table puts the current user's first session in the disconnected state and a second
// one in the active state, with the same uid, gid and home for both. The token first read is
// refused, and the client rereads the file once and succeeds, without touching the service.
TEST_F(AgentClientTest, AfterTheConsoleMovedToTheUsersOtherSessionTheTokenIsReadAgainAndTheCallGoesThrough) {
  // The same user logs on a second time and that session comes to the console; the file still
  // holds the first session's token when the app reads it.
  const std::string user = "\"uid\": " + std::to_string(::getuid()) + ", \"gid\": " + std::to_string(::getgid()) +
                           ", \"home\": \"" + world->home().string() + "\"";
  world->writeSessionTable(2, "[{\"id\": 1, \"state\": \"disconnected\", " + user + "}, {\"id\": 2, \"state\": \"active\", " +
                                  user + "}]");
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client();
    const auto disconnected = co_await agent.disconnect();
    EXPECT_TRUE(std::holds_alternative<AgentOk<bool>>(disconnected)) << agentLines().join(u'\n').toStdString();
  });
  // Exactly three lines are expected: the request, one reread-and-retry warning and the successful
  // answer.
  EXPECT_EQ(agentLines(), (QStringList{QStringLiteral("info → disconnect"),
                                       QStringLiteral("warn token refused — reading the token file again and retrying disconnect"),
                                       QStringLiteral("info ← disconnect ok")}));
  EXPECT_TRUE(world->systemctlCalls().isEmpty());
}

// The pipe path sits under a regular file, so opening it fails with "Not a directory". The client
// does not retry that open until the open deadline. It goes to the service path and reports the
// open error.
TEST_F(AgentClientTest, AnOpenFailureThatWillNotPassIsNotRetriedButLeadsToTheServicePath) {
  QTemporaryDir dir;
  const std::filesystem::path notAFolder = dir.filePath(QStringLiteral("file")).toStdString();
  std::ofstream(notAFolder) << "x";
  AgentEndpoint endpoint = world->endpoint();
  endpoint.pipe = notAFolder / "agent.sock";
  // Set before the client is built inside the coroutine, so this run's start wait is 300 ms.
  timing.startDeadline = 300ms;
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client(endpoint);
    const auto started = std::chrono::steady_clock::now();
    const auto result = co_await agent.disconnect();
    EXPECT_EQ(std::get<AgentNotRunning>(result).message,
              QStringLiteral("auto-start of qor-agent failed: CreateFile(%1) err=20 (Not a directory)")
                  .arg(QString::fromStdString(endpoint.pipe.string())));
    // Not retried for the open deadline: the service tool and the 300 ms pipe wait are all it took.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  });
}

}  // namespace
}  // namespace qor::client
