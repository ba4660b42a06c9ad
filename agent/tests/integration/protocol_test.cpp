// The pipe protocol as a client sees it, against the real agent binary.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <fstream>
#include <functional>
#include <thread>

#include "agent_process.h"
#include "pipe_client.h"

namespace qor::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kRefusal = "{\"ok\":false,\"error\":\"unauthorized: session\"}\n";

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { agent_.start(); }

  PipeClient authenticated_client() {
    PipeClient client = PipeClient::connect(agent_.pipe_path());
    EXPECT_TRUE(client.authenticate(agent_.token()));
    return client;
  }

  std::string reply_to(PipeClient& client, std::string_view line) {
    client.send_line(line);
    return client.read_line().value_or("<no reply>");
  }

  AgentProcess agent_;
};

TEST_F(ProtocolTest, TokenFileHoldsTheSessionTokenForItsUserOnly) {
  const std::string token = agent_.token();
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  struct stat info {};
  ASSERT_EQ(::stat(agent_.token_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::getuid());
  EXPECT_NE(agent_.output().find("token issued for session 1"), std::string::npos);
}

TEST_F(ProtocolTest, ClientsOutsideTheConsoleSessionGetTheRefusalLineAndTheLogTheReason) {
  const std::string own = "{\"id\": 1, \"state\": \"active\", \"uid\": " + std::to_string(::getuid()) +
                          ", \"gid\": 0, \"home\": \"" + agent_.home().string() + "\"}";
  const auto table = agent_.root() / "sessions.json";
  struct Case {
    std::function<void()> arrange;
    std::string logged;
  };
  const Case cases[] = {
      {[&] {
         agent_.write_session_table(
             2, "[" + own + ", {\"id\": 2, \"state\": \"active\", \"uid\": 4242, \"gid\": 0, \"home\": \"/\"}]");
       },
       "rejecting pipe client: session=1 active_console=2"},
      {[&] { agent_.write_session_table(std::nullopt, "[" + own + "]"); },
       "ipc: client session ended: no active console session — refusing connection"},
      {[&] { agent_.write_session_table(1, "[]"); },
       "ipc: client session ended: no active console session — refusing connection"},
      // A list that cannot be read (as at the descriptor limit) is no empty console: the log says so.
      {[&] {
         std::filesystem::remove(table);
         std::filesystem::create_directory(table);
       },
       "ipc: client session ended: cannot read the session list: cannot read session table " + table.string() +
           ": Is a directory"},
      {[&] { std::ofstream(table) << "{not json"; },
       "ipc: client session ended: cannot read the session list: malformed session table " + table.string()},
  };
  for (const Case& c : cases) {
    // A fresh agent each time: of one user's refusals only the first of a minute is logged.
    agent_.stop(SIGKILL);
    std::filesystem::remove_all(table);
    agent_.write_session_table(1, "[" + own + "]");
    agent_.start();
    c.arrange();
    PipeClient client = PipeClient::connect(agent_.pipe_path());
    EXPECT_EQ(client.read_all(), kRefusal);
    EXPECT_TRUE(eventually([&] { return agent_.output().find(c.logged) != std::string::npos; }))
        << c.logged << "\n" << agent_.output();
  }
}

TEST_F(ProtocolTest, UnauthenticatedFailuresAreAnsweredThenTheConnectionIsClosed) {
  struct Case {
    std::string_view request;
    std::string_view reply;
  };
  const Case cases[] = {
      {R"({"id":7,"method":"ping"})", R"({"id":7,"ok":false,"error":"unauthorized: must call 'auth' first"})"},
      {R"({"id":null,"method":"auth","params":{"token":""}})", R"({"ok":false,"error":"auth: missing params.token"})"},
      {R"({"id":"a","method":"auth","params":{"token":7}})", R"({"id":"a","ok":false,"error":"auth: missing params.token"})"},
      {R"({"id":[1],"method":"auth"})", R"({"id":[1],"ok":false,"error":"auth: missing params.token"})"},
      {R"({"method":"auth","params":{"token":"nope"}})", R"({"ok":false,"error":"auth: bad token"})"},
      {R"({"id":3,"method":"auth","params":{"token":"x"}} trailing)",
       R"({"ok":false,"error":"invalid json: syntax error while parsing value - invalid literal; last read: '\"x\"}} tra'; expected end of input at line 1 column 51"})"},
  };
  for (const Case& c : cases) {
    PipeClient client = PipeClient::connect(agent_.pipe_path());
    client.send_line(c.request);
    EXPECT_EQ(client.read_all(), std::string(c.reply) + "\n") << c.request;
  }
  // The agent logs the refusal after it has answered: the line may come a moment later.
  EXPECT_TRUE(eventually([&] { return agent_.output().find("auth REJECT for session 1: bad token") != std::string::npos; }))
      << agent_.output();
}

TEST_F(ProtocolTest, AuthenticatedConnectionServesRequestsInOrder) {
  PipeClient client = PipeClient::connect(agent_.pipe_path());
  EXPECT_EQ(reply_to(client, R"({"id":1,"method":"auth","params":{"token":")" + agent_.token() + "\"}}"),
            R"({"id":1,"ok":true,"result":true})");

  EXPECT_EQ(reply_to(client, "  {\"method\":\"ping\"}\r"), R"({"ok":true,"result":"pong"})");
  // Empty lines get no reply; two requests in one burst get two replies in order.
  client.send_raw("\n \n{\"id\":\"v\",\"method\":\"version\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  EXPECT_EQ(client.read_line(), R"({"id":"v","ok":true,"result":{"agent":"0.1.1"}})");
  EXPECT_EQ(client.read_line(), R"({"id":2,"ok":true,"result":"pong"})");

  EXPECT_EQ(reply_to(client, R"({"method":"Ping"})"), R"({"ok":false,"error":"unknown method: Ping"})");
  EXPECT_EQ(reply_to(client, R"({"method":"ping","method":"ping"})"),
            R"({"ok":false,"error":"invalid json: duplicate field `method` at line 1 column 25"})");
  EXPECT_EQ(reply_to(client, R"({"method":"auth","params":{"token":"wrong"}})"), R"({"ok":false,"error":"auth: bad token"})");
  for (std::string_view tail : {"5.0", "-1", "\"5\"", "0"}) {
    EXPECT_EQ(reply_to(client, std::string(R"({"method":"logs","params":{"tail":)") + std::string(tail) + "}}"),
              R"({"ok":true,"result":{"lines":[]}})");
  }
  // Still authenticated after all of the above.
  EXPECT_EQ(reply_to(client, R"({"id":{"k":[true]},"method":"ping"})"), R"({"id":{"k":[true]},"ok":true,"result":"pong"})");
}

TEST_F(ProtocolTest, RepliesLargerThanTheSocketBufferArriveWholeAndInOrder) {
  PipeClient client = authenticated_client();
  const std::string name(4 * 1024 * 1024, 'n');
  client.send_raw("{\"method\":\"" + name + "\"}\n{\"method\":\"ping\"}\n");
  EXPECT_EQ(client.read_line(), "{\"ok\":false,\"error\":\"unknown method: " + name + "\"}");
  EXPECT_EQ(client.read_line(), R"({"ok":true,"result":"pong"})");
}

TEST_F(ProtocolTest, InvalidUtf8EndsTheConnectionWithoutAReply) {
  PipeClient client = authenticated_client();
  client.send_line("{\"method\":\"ping\",\"x\":\"\xff\"}");
  EXPECT_EQ(client.read_all(), "");
  EXPECT_TRUE(eventually([&] {
    return agent_.output().find("ipc: client session ended: stream did not contain valid UTF-8") != std::string::npos;
  }));
}

TEST_F(ProtocolTest, OverlongLinesAreRefusedLikeMalformedJson) {
  const std::string overlong(8 * 1024 * 1024 + 1, 'x');
  const std::string expected =
      R"({"ok":false,"error":"invalid json: request line longer than 8388608 bytes at line 1 column 8388609"})";

  PipeClient authenticated = authenticated_client();
  std::thread writer([&] { authenticated.send_line(overlong + overlong); });
  EXPECT_EQ(authenticated.read_line(), expected);
  writer.join();
  // The rest of the long line is skipped and the connection goes on.
  EXPECT_EQ(reply_to(authenticated, R"({"method":"ping"})"), R"({"ok":true,"result":"pong"})");

  PipeClient stranger = PipeClient::connect(agent_.pipe_path());
  std::thread stranger_writer([&] {
    try {
      stranger.send_line(overlong);
    } catch (const std::exception&) {
      // The agent may close before the whole line is sent.
    }
  });
  EXPECT_EQ(stranger.read_all(), expected + "\n");
  stranger_writer.join();
}

TEST_F(ProtocolTest, ClientsComeAndGoWithoutDisturbingOthers) {
  PipeClient first = authenticated_client();
  {
    // Gone in the middle of a line, and gone without a word.
    PipeClient half = authenticated_client();
    half.send_raw("{\"method\":\"pi");
    PipeClient silent = PipeClient::connect(agent_.pipe_path());
  }
  PipeClient second = authenticated_client();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reply_to(second, R"({"id":"b","method":"ping"})"), R"({"id":"b","ok":true,"result":"pong"})");
    EXPECT_EQ(reply_to(first, R"({"id":"a","method":"ping"})"), R"({"id":"a","ok":true,"result":"pong"})");
  }
  // Leaving without authenticating is not mistaken for the authentication deadline.
  EXPECT_EQ(agent_.output().find("no authentication within"), std::string::npos) << agent_.output();
}

TEST_F(ProtocolTest, ConnectionsThatNeverAuthenticateAreDropped) {
  PipeClient idle = PipeClient::connect(agent_.pipe_path());
  idle.send_raw("{\"method\":");  // never finishes the line
  EXPECT_TRUE(idle.closed_by_agent(std::chrono::seconds(15)));
  EXPECT_NE(agent_.output().find("ipc: client session ended: no authentication within 10s of connecting"),
            std::string::npos);
}

TEST_F(ProtocolTest, TheTokenFileFollowsTheConsoleBetweenTwoSessionsOfOneUser) {
  // Both sessions are the test user's, so they share one home and one token file.
  const auto sessions = [&](const char* first_state, const char* second_state) {
    const std::string user = "\"uid\": " + std::to_string(::getuid()) + ", \"gid\": 0, \"home\": \"" +
                             agent_.home().string() + "\"";
    return std::string("[{\"id\": 1, \"state\": \"") + first_state + "\", " + user + "}, {\"id\": 2, \"state\": \"" +
           second_state + "\", " + user + "}]";
  };
  const std::string desktop = agent_.token();

  // The user logs on at a text console: the file now holds that session's token, and a client of
  // the desktop session that still holds the old one is refused once, then gets in with the file.
  agent_.write_session_table(2, sessions("disconnected", "active"));
  PipeClient stale = PipeClient::connect(agent_.pipe_path());
  EXPECT_FALSE(stale.authenticate(desktop));
  const std::string text_console = agent_.token();
  EXPECT_NE(text_console, desktop);
  EXPECT_TRUE(PipeClient::connect(agent_.pipe_path()).authenticate(text_console));

  // And back to the desktop: its own token again.
  agent_.write_session_table(1, sessions("active", "disconnected"));
  EXPECT_FALSE(PipeClient::connect(agent_.pipe_path()).authenticate(text_console));
  EXPECT_EQ(agent_.token(), desktop);
  EXPECT_TRUE(PipeClient::connect(agent_.pipe_path()).authenticate(desktop));
  EXPECT_NE(agent_.output().find("token file rewritten for session 1, now at the console"), std::string::npos);
}

TEST_F(ProtocolTest, ARestartIssuesANewTokenAndRefusesTheOldOne) {
  const std::string old_token = agent_.token();
  ASSERT_EQ(agent_.stop(SIGINT), 0);
  agent_.start();
  EXPECT_NE(agent_.token(), old_token);
  PipeClient client = PipeClient::connect(agent_.pipe_path());
  EXPECT_FALSE(client.authenticate(old_token));
}

}  // namespace
}  // namespace qor::testing
