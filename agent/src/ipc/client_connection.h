#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "auth/session_tokens.h"
#include "ipc/dispatcher.h"
#include "ipc/line_reader.h"
#include "ipc/refusal_throttle.h"
#include "ipc/request.h"
#include "qor/error.h"
#include "qor/platform/pipe_endpoint.h"
#include "qor/platform/session_directory.h"

namespace qor::agent::ipc {

// What every connection shares with the rest of the agent.
struct ConnectionServices {
  std::shared_ptr<const platform::SessionDirectory> sessions;
  std::shared_ptr<auth::SessionTokens> tokens;
  std::shared_ptr<const Dispatcher> dispatcher;
  std::shared_ptr<RefusalThrottle> refusals = std::make_shared<RefusalThrottle>();
};

// One client of the pipe: admission by console session, the "auth" gate, then requests one at a
// time, each answered by one reply line in order.
class ClientConnection {
 public:
  // A line longer than this is answered like malformed JSON, so one client cannot exhaust memory.
  static constexpr std::size_t kMaxLineBytes = 8 * 1024 * 1024;
  // A client that has not authenticated within this time after connecting is dropped, so idle
  // connections cannot pile up without a token.
  static constexpr std::chrono::seconds kAuthDeadline{10};
  // Closing a local socket with unread input discards the client's copy of our last reply, so
  // before closing, input is read and dropped for up to this long and this much.
  static constexpr std::chrono::milliseconds kLingerLimit{1000};
  static constexpr std::size_t kLingerMaxBytes = 1024 * 1024;

  ClientConnection(platform::PipeStream stream, ConnectionServices services);

  // Ends with success when the client closes or an unauthenticated client's request fails;
  // with the failure when admission, reading or writing fails.
  asio::awaitable<Status> run();

  // Logs why the connection ended, when that was a failure. The ending of a connection that never
  // authenticated is a refusal, logged as the refusal throttle allows.
  void log_ending(const Status& ended);

 private:
  Result<platform::SessionId> admit();
  // Asks the throttle about a refusal of this connection's client: nothing when it is left out of
  // the log, else the note for its line (empty, or how many were left out before it).
  std::optional<std::string> note_refusal();
  asio::awaitable<LineReader::Event> read_next();
  asio::awaitable<LineReader::Event> read_next_before_deadline();
  asio::awaitable<MethodOutcome> handle(std::string_view method, Params params);
  asio::awaitable<MethodOutcome> authenticate(Params params);
  asio::awaitable<Status> write_line(std::string line);
  // Ends the connection so that the client still receives what was written last.
  asio::awaitable<void> close_after_reply();
  asio::awaitable<void> drain_input();

  platform::PipeStream stream_;
  ConnectionServices services_;
  LineReader reader_;
  asio::steady_timer auth_deadline_;
  platform::SessionId session_ = 0;
  bool authenticated_ = false;
  RefusalThrottle::User peer_user_;
  std::optional<bool> refusal_logged_;  // the throttle's word on this connection's last refusal
};

// Serves one accepted client to its end and logs why it ended when that was a failure.
asio::awaitable<void> serve_client(platform::PipeStream stream, ConnectionServices services);

}  // namespace qor::agent::ipc
