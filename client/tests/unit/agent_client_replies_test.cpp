// The agent client against a scripted pipe: replies the real agent never sends, and the token file.
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "async_test.h"
#include "log_lines.h"
#include "core/vpn/agent_client.h"
#include "scripted_pipe.h"

namespace qor::client {
namespace {

using testing::runAsync;
using Json = nlohmann::json;

// The message the client gives as AgentNotRunning when it has no usable token; tests compare it
// after the "not running: " prefix that failureText adds.
const QString kNoToken = QStringLiteral("agent token not yet provisioned for this session");

// Flattens any result into one comparable text. RPC errors get "rpc: ", not-running gets "not
// running: ", not-installed gets a fixed text, and any other alternative gives "ok", so an
// unexpected success shows up as "ok" in the mismatch.
template <typename T>
QString failureText(const AgentResult<T>& result) {
  if (const auto* error = std::get_if<AgentRpcError>(&result)) return QStringLiteral("rpc: ") + error->message;
  if (const auto* notRunning = std::get_if<AgentNotRunning>(&result)) return QStringLiteral("not running: ") + notRunning->message;
  if (std::holds_alternative<AgentNotInstalled>(result)) return QStringLiteral("not installed");
  return QStringLiteral("ok");
}

// Each test gets a fresh temporary folder holding the token file and the scripted pipe. One log is
// shared by every client the test builds, so log lines can be checked after all cases have run.
class AgentClientReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    // The token is padded with spaces and a line feed; the whitespace-only case in
    // WithoutAUsableTokenNoPipeIsOpened shows that padding alone counts as no token.
    std::ofstream(tokenFile) << "  0123abcd\n";
  }

  // Builds a client on the fixture's pipe with the given token path (nullopt for none) and logs
  // under folder/logs. The 300 ms open deadline keeps cases that cannot connect short.
  AgentClient client(std::optional<std::filesystem::path> token) {
    return AgentClient(AgentEndpoint{.pipe = pipe.path(), .tokenFile = std::move(token), .logFolder = folder / "logs"},
                       AgentTiming{.openDeadline = std::chrono::milliseconds(300)}, log);
  }

  // Only lines tagged "agent", with their level in front, e.g. "info → disconnect".
  QStringList agentLines() const { return testing::logLines(log, QStringLiteral("agent"), /*withLevel=*/true); }

  // Members initialise in declaration order: folder needs dir, tokenFile and pipe need folder, so
  // this order must be kept.
  QTemporaryDir dir;
  std::filesystem::path folder = dir.path().toStdString();
  std::filesystem::path tokenFile = folder / "agent.tok";
  testing::ScriptedPipe pipe{folder / "agent.sock"};
  NetworkLog log;
};

// Each case scripts the auth reply and then the request's reply, and calls disconnect on a new
// client. The over-long case sends (16 << 20) + 10 = 16777226 bytes with no line feed, ten past
// the 16777216 limit. An "ok" given as the string "true" reads as not ok, and an error object is
// passed on as its JSON text.
TEST_F(AgentClientReplies, BadRepliesEndInRpcErrorsThatSayWhatWasWrong) {
  const std::string ok = "{\"ok\":true,\"result\":true}\n";
  const struct {
    std::string authReply;
    std::string reply;
    const char* expected;  // the whole text, or its start when it ends in "*"
  } cases[] = {
      {ok, "not json\n", "rpc: IPC failed: [json.exception.parse_error.101] *"},
      {ok, "[1,2]\n", "rpc: IPC failed: agent returned non-map JSON: [1,2]"},
      {ok, "{\"ok\":true,\"result\":\"\xff\xfe\"}\n", "rpc: IPC failed: reply is not valid UTF-8"},
      {ok, std::string((16u << 20) + 10, 'x'), "rpc: IPC failed: reply line longer than 16777216 bytes"},
      {ok, "", "rpc: IPC failed: [json.exception.parse_error.101] *"},
      {ok, "{\"ok\":\"true\",\"result\":{}}\n", "rpc: agent returned ok=false without error"},
      {ok, "{\"ok\":false,\"error\":{\"code\":7}}\n", "rpc: {\"code\":7}"},
      {"{\"ok\":false,\"error\":\"auth: bad token\"}\n", "", "rpc: auth: auth: bad token"},
      {"{\"ok\":false}\n", "", "rpc: auth: unknown"},
      {"[\"no\"]\n", "", "rpc: auth: unexpected response: [\"no\"]"},
  };
  // The script is set before the client is made, so this case's single exchange reads this case's
  // replies.
  for (const auto& testCase : cases) {
    pipe.script(testCase.authReply, testCase.reply);
    runAsync([&]() -> QCoro::Task<void> {
      auto agent = client(tokenFile);
      const QString text = failureText(co_await agent.disconnect());
      const QString expected = QString::fromUtf8(testCase.expected);
      // A trailing "*" compares only the start, so the parse-error cases are checked up to the
      // library's error id.
      if (expected.endsWith(u'*')) {
        EXPECT_TRUE(text.startsWith(expected.chopped(1))) << text.toStdString();
      } else {
        EXPECT_EQ(text, expected);
      }
    });
  }
  // Every case is a disconnect, and the first line the shared log holds is its request note.
  EXPECT_EQ(agentLines().value(0), QStringLiteral("info → disconnect"));
  // The client puts "auth: " before the agent's text, which here already starts with "auth: ",
  // hence the doubled prefix.
  EXPECT_TRUE(agentLines().contains(QStringLiteral("error ✗ disconnect: auth: auth: bad token")));
  // A refused token is an answer, read again and tried once more: the service is never looked for.
  EXPECT_EQ(pipe.connections(), 11);
}

// One client serves every call, and a script answers each connection until it is replaced: the
// reply set before killSwitchEngage also answers the next three calls. That one "odd" result reads
// as true for engage and apply, false for disengage, and the idle phase for status.
TEST_F(AgentClientReplies, ResultsReadAsEachOperationSays) {
  const std::string authOk = "{\"ok\":true,\"result\":true}\n";
  const QString hash = QStringLiteral("ab12");
  const Json idle{{"phase", "idle"}};
  // The request's tail after its generated id; outbounds comes before inbounds because the profile
  // is an ordered_json, which keeps insertion order instead of sorting keys.
  const std::string connectParams = R"(","method":"connect","params":{"profile":{"outbounds":[],"inbounds":[]}}})";
  const std::string applyRequest =
      R"(,"method":"update.apply","params":{"url":"https://x/p.zip","sha256":"00","sig":"11","version":"0.2.0"}})";
  const QString sha = QStringLiteral("00"), sig = QStringLiteral("11"), url = QStringLiteral("https://x/p.zip"),
                version = QStringLiteral("0.2.0");
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client(tokenFile);
    const nlohmann::ordered_json profile{{"outbounds", Json::array()}, {"inbounds", Json::array()}};

    pipe.script(authOk, "{\"ok\":true,\"result\":{\"profile_hash\":\"ab12\"}}\n");
    const auto connected = co_await agent.connect(profile);
    // The hash is read from result.profile_hash.
    EXPECT_EQ(std::get<0>(connected).value, hash);
    const std::string sent = pipe.requests().back();
    EXPECT_TRUE(sent.starts_with("{\"id\":\"")) << sent;
    EXPECT_TRUE(sent.ends_with(connectParams)) << sent;

    // Bytes after the line feed are not read as part of the reply.
    pipe.script(authOk, "{\"ok\":true,\"result\":{}}\ntrailing garbage");
    const auto withoutHash = co_await agent.connect(profile);
    // A result without profile_hash gives an empty hash rather than a failure.
    EXPECT_EQ(std::get<0>(withoutHash).value, QString());

    // A reply without a line feed is read until the agent closes.
    pipe.script(authOk, "{\"ok\":true,\"result\":\"odd\"}");
    const auto engaged = co_await agent.killSwitchEngage();
    EXPECT_TRUE(std::get<0>(engaged).value);
    const auto disengaged = co_await agent.killSwitchDisengage();
    EXPECT_FALSE(std::get<0>(disengaged).value);
    const auto accepted = co_await agent.updateApply(sha, sig, url, version);
    EXPECT_TRUE(std::get<0>(accepted).value);
    const std::string applied = pipe.requests().back();
    // The comparison starts at ",\"method\"" because the id in front of it is generated for each
    // request.
    EXPECT_EQ(applied.substr(applied.find(",\"method\"")), applyRequest);
    const auto status = co_await agent.updateStatus();
    EXPECT_EQ(std::get<0>(status).value, idle);

    pipe.script(authOk, "{\"ok\":true,\"result\":{\"engaged\":true,\"phase\":\"verifying\"}}\n");
    const auto stillEngaged = co_await agent.killSwitchDisengage();
    // Disengage reports the object's engaged flag, so true here means the kill switch stayed
    // engaged.
    EXPECT_TRUE(std::get<0>(stillEngaged).value);
    const auto verifying = co_await agent.updateStatus();
    // value("phase", "") falls back to an empty text if the key is absent, so a missing phase
    // fails the comparison rather than throwing.
    EXPECT_EQ(std::get<0>(verifying).value.value("phase", ""), "verifying");
  });
}

// Checks the snake_case counters mapped onto ConnectionStats, an idle reply, a malformed one, an
// agent error and a missing pipe, all without a single log line.
TEST_F(AgentClientReplies, StatsAreReadQuietly) {
  const std::string authOk = "{\"ok\":true,\"result\":true}\n";
  runAsync([&]() -> QCoro::Task<void> {
    auto agent = client(tokenFile);
    pipe.script(authOk,
                R"({"ok":true,"result":{"received_bytes":34500000,"sent_bytes":1200000,"state":"connected","uptime_s":5025}})"
                "\n");
    // 5025 s is 1 h 23 min 45 s; sent and received come from sent_bytes and received_bytes.
    const auto connected = co_await agent.stats();
    EXPECT_EQ(std::get<0>(connected).value,
              (ConnectionStats{.uptime = std::chrono::seconds(5025), .sentBytes = 1200000, .receivedBytes = 34500000}));
    EXPECT_EQ(pipe.methods().back(), "stats");

    pipe.script(authOk, R"({"ok":true,"result":{"received_bytes":0,"sent_bytes":0,"state":"idle","uptime_s":0}})" "\n");
    // An idle reply with all counters at zero reads as no stats, not as zeros.
    EXPECT_EQ(std::get<0>(co_await agent.stats()).value, std::nullopt);
    pipe.script(authOk, R"({"ok":true,"result":{"sent_bytes":-1,"state":"connected","uptime_s":1}})" "\n");
    // Without received_bytes, and with sent_bytes at -1, the reply is a parse error.
    EXPECT_EQ(failureText(co_await agent.stats()), QStringLiteral("rpc: parse error: stats without counters"));
    pipe.script(authOk, R"({"ok":false,"error":"stats: no interface"})" "\n");
    EXPECT_EQ(failureText(co_await agent.stats()), QStringLiteral("rpc: stats: no interface"));

    // Without the pipe a poll gives up at once: no service is looked for or started.
    AgentClient unreachable(AgentEndpoint{.pipe = folder / "none.sock", .tokenFile = tokenFile, .logFolder = folder},
                            AgentTiming{.openDeadline = std::chrono::milliseconds(50)}, log);
    EXPECT_TRUE(failureText(co_await unreachable.stats()).startsWith(QStringLiteral("not running: ")));
  });
  // Asked every second: nothing of it may crowd the log.
  EXPECT_EQ(agentLines(), QStringList());
}

// Covers no path, a missing file, whitespace only, a directory and bytes that are not UTF-8. All
// five fail before any connection; only the directory and the bad bytes warn.
TEST_F(AgentClientReplies, WithoutAUsableTokenNoPipeIsOpened) {
  const std::filesystem::path emptyToken = folder / "empty.tok";
  std::ofstream(emptyToken) << " \n\t";
  const std::filesystem::path folderToken = folder / "folder.tok";
  std::filesystem::create_directories(folderToken);
  const std::filesystem::path badToken = folder / "bad.tok";
  std::ofstream(badToken) << "\xff\xfe";
  const struct {
    std::optional<std::filesystem::path> token;
    bool warned;
  } cases[] = {{std::nullopt, false}, {folder / "missing.tok", false}, {emptyToken, false},
               {folderToken, true},   {badToken, true}};
  for (const auto& testCase : cases) {
    // The log is shared across cases, so warnings are counted before and after each one rather
    // than in total.
    const auto warnings = [&] { return agentLines().filter(QStringLiteral("warn cannot read token file: ")).size(); };
    const auto warnedBefore = warnings();
    runAsync([&]() -> QCoro::Task<void> {
      auto agent = client(testCase.token);
      EXPECT_EQ(failureText(co_await agent.killSwitchEngage()), QStringLiteral("not running: ") + kNoToken);
    });
    // The same error text follows every case, whatever token path was given.
    EXPECT_EQ(agentLines().last(), QStringLiteral("error no auth token in %LOCALAPPDATA%\\com.qor\\agent.tok"));
    EXPECT_EQ(warnings() > warnedBefore, testCase.warned);
  }
  // No case opened the pipe.
  EXPECT_EQ(pipe.connections(), 0);
}

}  // namespace
}  // namespace qor::client
