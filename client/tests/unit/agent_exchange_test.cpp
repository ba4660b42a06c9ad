// One exchange with the agent in its two steps: what never waits (on the caller's thread) and the
// rest (on a worker), against a listener that accepts nobody until the test says so.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/vpn/agent_exchange.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;

// A pipe whose connections wait in its queue, with their bytes, until `accept`.
class QuietListener {
 public:
  explicit QuietListener(std::filesystem::path path) : _path(std::move(path)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, _path.c_str(), sizeof(address.sun_path) - 1);
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(_listener, 4) != 0) {
      throw std::runtime_error("cannot listen on " + _path.string());
    }
  }
  QuietListener(const QuietListener&) = delete;
  QuietListener& operator=(const QuietListener&) = delete;
  ~QuietListener() {
    ::close(_listener);
    ::unlink(_path.c_str());
  }

  int accept() const { return ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  std::filesystem::path _path;
  int _listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
};

// One line, taking nothing of what follows it.
std::string readLine(int connection) {
  std::string line;
  char chunk[65536];
  for (;;) {
    const ssize_t seen = ::recv(connection, chunk, sizeof chunk, MSG_PEEK);
    if (seen <= 0) return line;
    const auto end = std::string_view(chunk, static_cast<std::size_t>(seen)).find('\n');
    const std::size_t take = end == std::string_view::npos ? static_cast<std::size_t>(seen) : end + 1;
    if (::recv(connection, chunk, take, 0) != static_cast<ssize_t>(take)) return line;
    if (end != std::string_view::npos) return line.append(chunk, end);
    line.append(chunk, take);
  }
}

void writeLine(int connection, std::string line) {
  line += '\n';
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t step = ::send(connection, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (step <= 0) return;
    sent += static_cast<std::size_t>(step);
  }
}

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
      tokenSeen = nlohmann::json::parse(readLine(agent))["params"]["token"].get<std::string>();
      writeLine(agent, R"({"id":"auth","ok":true,"result":true})");
      readLine(agent);
      writeLine(agent, R"({"id":"1","ok":true,"result":{"phase":"idle"}})");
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
