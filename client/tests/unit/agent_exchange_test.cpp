// One exchange with the agent in its two steps: what never waits (on the caller's thread) and the
// rest (on a worker), against a listener that accepts nobody until the test says so.
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/vpn/agent_exchange.h"
#include "unix_socket.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;

// A pipe whose connections wait in its queue, with their bytes, until `accept`.
class QuietListener {
 public:
  explicit QuietListener(std::filesystem::path path) : _path(std::move(path)), _listener(testing::listenAt(_path, 4)) {}
  QuietListener(const QuietListener&) = delete;
  QuietListener& operator=(const QuietListener&) = delete;
  ~QuietListener() {
    ::close(_listener);
    ::unlink(_path.c_str());
  }

  int accept() const { return ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  std::filesystem::path _path;
  int _listener;
};

TEST(AgentExchange, TheGreetingLeavesBeforeAnyWaitAndTheRestFollowsOnTheWorkersSide) {
  // A token the size the agent writes, and one far larger than the pipe takes at once: `begin`
  // must come back at once in both cases, with the rest of the greeting left for `complete`.
  for (const std::size_t tokenSize : {std::size_t{64}, std::size_t{4} << 20}) {
    SCOPED_TRACE(tokenSize);
    QTemporaryDir dir;
    const std::filesystem::path pipe = dir.path().toStdString() + "/agent.sock";
    const QuietListener listener(pipe);
    const AgentExchange exchange{.pipe = pipe,
                                 .token = std::string(tokenSize, 't'),
                                 .requestLine = R"({"id":"1","method":"update.status"})",
                                 .openDeadline = 1s,
                                 .openRetryPause = 10ms};

    auto begun = std::async(std::launch::async, [&] { return exchange.begin(); });
    const bool returnedAtOnce = begun.wait_for(5s) == std::future_status::ready;
    const int agent = listener.accept();
    ASSERT_GE(agent, 0);
    char first = 0;
    const bool greeted = ::recv(agent, &first, 1, MSG_PEEK | MSG_DONTWAIT) == 1;

    std::string tokenSeen;
    std::thread agentSide([&] {
      tokenSeen = nlohmann::json::parse(testing::readLine(agent).value_or(""))["params"]["token"].get<std::string>();
      testing::writeAll(agent, R"({"id":"auth","ok":true,"result":true})" "\n");
      testing::readLine(agent);
      testing::writeAll(agent, R"({"id":"1","ok":true,"result":{"phase":"idle"}})" "\n");
    });
    auto start = begun.get();
    const auto result = exchange.complete(start);
    agentSide.join();
    ::close(agent);

    EXPECT_TRUE(returnedAtOnce) << "begin waited for the agent to read";
    EXPECT_TRUE(greeted) << "nothing of the greeting had left when begin came back";
    EXPECT_EQ(tokenSeen, exchange.token);
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->result, nlohmann::json({{"phase", "idle"}}));
  }
}

}  // namespace
}  // namespace qor::client
