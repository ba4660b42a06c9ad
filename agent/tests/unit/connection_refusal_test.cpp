// Refused clients of one connection task after another, in process: what they read and what the
// log keeps of them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "ipc/client_connection.h"
#include "log_capture.h"
#include "qor/platform/memory/memory_session_directory.h"
#include "qor/platform/memory/memory_session_user.h"

namespace qor::agent::ipc {
namespace {

using namespace std::chrono_literals;
using platform::Session;
using platform::SessionState;

// The exact bytes every refused client must read before the agent's end closes.
constexpr std::string_view kRefusal = "{\"ok\":false,\"error\":\"unauthorized: session\"}\n";

class ConnectionRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This process's user is in session 1; somebody else is at the console.
    sessions_->set_sessions({Session{1, SessionState::active, uid_, uid_, "/nonexistent"},
                             Session{2, SessionState::active, uid_ + 1, uid_ + 1, "/nonexistent"}});
    // With the console in session 2, a client from session 1 is refused.
    sessions_->set_console(2);
  }

  // One client that connects and reads until the agent's end closes: what it read.
  std::string refused_client() {
    asio::io_context io;
    platform::PipeStream client(io);
    platform::PipeStream agent_end(io);
    // A connected socket pair: serve_client handles one end as the agent would, and the test reads
    // the other.
    asio::local::connect_pair(client, agent_end);
    asio::co_spawn(io, serve_client(std::move(agent_end), services_), asio::detached);
    std::string received;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          std::error_code ignored;
          // Reads until the agent closes. redirect_error keeps the end-of-stream error from
          // throwing, so received holds everything that was sent.
          co_await asio::async_read(client, asio::dynamic_buffer(received),
                                    asio::redirect_error(asio::use_awaitable, ignored));
          client.close();
        },
        asio::detached);
    // Bounds the test in case the agent's end never closes.
    io.run_for(5s);
    return received;
  }

  std::vector<std::string> connection_lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : log_.lines()) {
      // Keeps only the ipc and auth targets, so lines from other parts of the agent do not disturb
      // the expected lists.
      if (line.find("qor_agent::ipc") != std::string::npos || line.find("qor_agent::auth") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  const std::uint32_t uid_ = ::getuid();
  // Declared before services_, so the capture is installed before anything the fixture builds can
  // log.
  testing::LogCapture log_;
  RefusalThrottle::Clock::time_point now_{};
  std::shared_ptr<platform::memory::MemorySessionDirectory> sessions_ =
      std::make_shared<platform::memory::MemorySessionDirectory>();
  // The throttle's clock reads now_ through this on every call, so tests move time by assigning
  // now_. now_ is declared earlier and so is initialised first.
  ConnectionServices services_{
      .sessions = sessions_,
      .tokens = std::make_shared<auth::SessionTokens>(std::make_shared<platform::memory::MemorySessionUser>()),
      .dispatcher = nullptr,
      .refusals = std::make_shared<RefusalThrottle>([this] { return now_; })};
};

TEST_F(ConnectionRefusalTest, RefusalsOfOneUserAreLoggedOnceAMinuteWithTheCountLeftOut) {
  // The refusal at 0 s is logged. Those at 10 s and 59 s fall within the minute after it and are
  // only counted, and the one at 61 s is logged with that count of 2. The DEBUG line appears only
  // alongside each logged warning.
  for (const auto at : {0s, 10s, 59s, 61s}) {
    now_ = RefusalThrottle::Clock::time_point{} + at;
    EXPECT_EQ(refused_client(), kRefusal);
  }
  const std::string user = std::to_string(uid_);
  EXPECT_EQ(connection_lines(),
            (std::vector<std::string>{
                " WARN qor_agent::auth: rejecting pipe client: session=1 active_console=2",
                "DEBUG qor_agent::ipc: ipc: client session ended: client session 1 != active console session 2",
                " WARN qor_agent::auth: rejecting pipe client: session=1 active_console=2 (2 more refusals of uid " +
                    user + " since the last one logged)",
                "DEBUG qor_agent::ipc: ipc: client session ended: client session 1 != active console session 2"}));
}

TEST_F(ConnectionRefusalTest, AnUnreadableSessionListIsLoggedAsSuchNotAsAnEmptyConsole) {
  // As at the agent's descriptor limit: the table cannot even be opened.
  sessions_->fail_listing("cannot read session table /run/qor/sessions.json: Too many open files");
  EXPECT_EQ(refused_client(), kRefusal);
  sessions_->fail_listing(std::nullopt);
  sessions_->set_console(std::nullopt);
  // Advancing by the throttle's whole window keeps the second refusal from being held back by the
  // first.
  now_ += RefusalThrottle::kWindow;
  EXPECT_EQ(refused_client(), kRefusal);
  // Neither case logs a WARN auth line: an unreadable list and a missing console each leave only
  // their own DEBUG reason.
  EXPECT_EQ(connection_lines(),
            (std::vector<std::string>{"DEBUG qor_agent::ipc: ipc: client session ended: cannot read the session list: "
                                      "cannot read session table /run/qor/sessions.json: Too many open files",
                                      "DEBUG qor_agent::ipc: ipc: client session ended: no active console session "
                                      "\u2014 refusing connection"}));
}

}  // namespace
}  // namespace qor::agent::ipc
