/*
 * Serves one pipe client from start to finish. Admission first compares the client's session with
 * the console session, and a refused client gets one refusal line before the stream is closed.
 * Admitted clients then send request lines. The reader hands back lines, overlong lines, end of
 * stream or errors, and each request is parsed, passed through handle, and answered with one reply
 * line. Until "auth" succeeds with the session's token, a deadline timer races every read, and any
 * failed request ends the connection after its reply. Refusals are logged only as the shared
 * refusal throttle allows.
 */
#include "ipc/client_connection.h"

#include <array>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "auth/auth_log.h"
#include "ipc/ipc_log.h"
#include "qor/text.h"
#include "runtime/first_of.h"

namespace qor::agent::ipc {
namespace {

// Written verbatim, with its own trailing newline, to a client that failed admission.
constexpr std::string_view kRefusalLine = "{\"ok\":false,\"error\":\"unauthorized: session\"}\n";

// The column is the first byte past the limit. With kMaxLineBytes at 8388608 the message names
// column 8388609.
std::string too_long_message() {
  return "invalid json: request line longer than " + std::to_string(ClientConnection::kMaxLineBytes) +
         " bytes at line 1 column " + std::to_string(ClientConnection::kMaxLineBytes + 1);
}

}  // namespace

// reader_ is bound to stream_, which is declared and so initialized first. The deadline timer is
// set here, so the authentication time counts from construction.
ClientConnection::ClientConnection(platform::PipeStream stream, ConnectionServices services)
    : stream_(std::move(stream)),
      services_(std::move(services)),
      reader_(stream_, kMaxLineBytes),
      auth_deadline_(stream_.get_executor(), kAuthDeadline) {}

// The order of checks decides the reported failure: an unreadable session list, then no console,
// then a failure to identify the peer or its session, then a session that differs from the
// console's. A failed peer identity is carried into `session` as its failure, so it is reported
// only after the console checks pass.
Result<platform::SessionId> ClientConnection::admit() {
  auto peer = platform::peer_identity(stream_);
  // The client's uid is kept even when admission later fails. Refusal notes and follow_console
  // both use it.
  if (peer) peer_user_ = peer->uid;
  // Without anybody at the console there is nothing to compare the client's session with; a list
  // that cannot be read (out of file descriptors, say) is a failure of its own, not an empty console.
  auto console = services_.sessions->active_console_session();
  if (!console) return fail(std::move(console.error()).context("cannot read the session list"));
  if (!*console) return fail("no active console session — refusing connection");
  Result<platform::SessionId> session = peer ? services_.sessions->session_of_peer(*peer)
                                             : Result<platform::SessionId>(fail(std::move(peer.error())));
  if (!session) return fail("GetNamedPipeClientSessionId failed: " + session.error().chain_text());
  if (*session != **console) {
    // The mismatch is returned as a failure whether or not the throttle lets this line be logged.
    if (const auto note = note_refusal()) {
      auth::kLog.warn("rejecting pipe client: session={} active_console={}{}", *session, **console, *note);
    }
    return fail("client session " + std::to_string(*session) + " != active console session " +
                std::to_string(**console));
  }
  return *session;
}

// Example: if the throttle reports 3 refusals left out, the note reads " (3 more refusals of uid
// 1000 since the last one logged)". A reported 0 gives an empty note, and no value means this
// refusal is not logged.
std::optional<std::string> ClientConnection::note_refusal() {
  const auto left_out = services_.refusals->admit(peer_user_);
  // Records the throttle's answer, so log_ending reuses it instead of counting the same refusal
  // twice.
  refusal_logged_ = left_out.has_value();
  if (!left_out) return std::nullopt;
  if (*left_out == 0) return std::string();
  const std::string user = peer_user_ ? "uid " + std::to_string(*peer_user_) : std::string("an unknown user");
  return " (" + std::to_string(*left_out) + " more refusals of " + user + " since the last one logged)";
}

// An authenticated connection's failure is always logged. A connection that never authenticated is
// a refusal and follows the throttle, asked here only if no refusal was judged before.
void ClientConnection::log_ending(const Status& ended) {
  if (ended) return;
  std::optional<std::string> note;
  if (authenticated_) {
    note = std::string();
  } else if (refusal_logged_) {
    // The refusal that ended it has been judged already: its lines go together.
    if (*refusal_logged_) note = std::string();
  } else {
    note = note_refusal();
  }
  if (note) kLog.debug("ipc: client session ended: {}{}", ended.error().chain_text(), *note);
}

asio::awaitable<Status> ClientConnection::run() {
  auto admitted = admit();
  if (!admitted) {
    // The result of this write is not examined. The connection is closed after it either way.
    co_await asio::async_write(stream_, asio::buffer(kRefusalLine), asio::experimental::as_tuple(asio::use_awaitable));
    co_await close_after_reply();
    co_return fail(std::move(admitted.error()));
  }
  session_ = *admitted;

  while (true) {
    const LineReader::Event event = co_await read_next();
    if (const auto* error = std::get_if<std::error_code>(&event)) {
      // A timed_out error appears only from the deadline race, which runs only before
      // authentication. After authentication reader errors pass through as they are.
      if (*error == std::errc::timed_out && !authenticated_) {
        co_return fail("no authentication within " + std::to_string(kAuthDeadline.count()) + "s of connecting");
      }
      co_return fail(Error::from_error_code(*error));
    }
    if (std::holds_alternative<LineReader::EndOfStream>(event)) co_return Status{};

    std::optional<std::string> id;
    MethodOutcome outcome;
    // An overlong line gets an error reply with no id, since its request was never parsed.
    if (std::holds_alternative<LineReader::TooLong>(event)) {
      outcome = std::unexpected(too_long_message());
    } else {
      const std::string_view raw = std::get<LineReader::Line>(event).text;
      // Invalid UTF-8 ends the connection without any reply.
      if (!is_valid_utf8(raw)) co_return fail("stream did not contain valid UTF-8");
      const std::string_view text = trim_unicode_whitespace(raw);
      // Lines that are empty after trimming are skipped without a reply.
      if (text.empty()) continue;
      auto request = parse_request(text);
      if (!request) {
        outcome = std::unexpected("invalid json: " + request.error());
      } else {
        id = std::move(request->id);
        outcome = co_await handle(request->method, std::move(request->params));
      }
    }

    const bool succeeded = outcome.has_value();
    if (auto written = co_await write_line(serialize_response(id, outcome)); !written) co_return written;
    // Before authentication every failure, whether a bad token, malformed JSON or an overlong
    // line, ends the connection after its reply. Each connection therefore gets at most one failed
    // attempt.
    if (!authenticated_ && !succeeded) {
      co_await close_after_reply();
      co_return Status{};
    }
  }
}

// read_next and handle are plain functions handing out the awaitable of the step they choose:
// no frame of their own on the way of every request.
asio::awaitable<LineReader::Event> ClientConnection::read_next() {
  return authenticated_ ? reader_.next() : read_next_before_deadline();
}

// Races the next line against the deadline timer. A timer that fires first becomes a timed_out
// error.
asio::awaitable<LineReader::Event> ClientConnection::read_next_before_deadline() {
  // The operator flattens the reader's variant into its own, with the deadline as monostate.
  auto first = co_await first_of(reader_.next(), auth_deadline_.async_wait(asio::use_awaitable));
  co_return std::visit(
      [](auto&& outcome) -> LineReader::Event {
        if constexpr (std::is_same_v<std::decay_t<decltype(outcome)>, std::monostate>) {
          return std::make_error_code(std::errc::timed_out);
        } else {
          return std::forward<decltype(outcome)>(outcome);
        }
      },
      std::move(first));
}

// "auth" is accepted at any time. A later failed "auth" after success returns an error but leaves
// the connection authenticated.
asio::awaitable<MethodOutcome> ClientConnection::handle(std::string_view method, Params params) {
  if (method == "auth") return authenticate(std::move(params));
  if (!authenticated_) return known_outcome(std::unexpected(std::string("unauthorized: must call 'auth' first")));
  return services_.dispatcher->dispatch(method, std::move(params));
}

asio::awaitable<MethodOutcome> ClientConnection::authenticate(Params params) {
  const nlohmann::json* token = nullptr;
  if (params && params->is_object()) {
    const auto found = params->find("token");
    if (found != params->end()) token = &*found;
  }
  // A token that is absent, not a string or empty gets the same "missing" answer. For example
  // {"token": ""} fails here, not at the token check.
  if (token == nullptr || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    co_return std::unexpected(std::string("auth: missing params.token"));
  }
  if (!services_.tokens->matches(session_, token->get_ref<const std::string&>())) {
    if (const auto note = note_refusal()) kLog.warn("auth REJECT for session {}: bad token{}", session_, *note);
    // The client may hold the token of the user's other session, from before the console came
    // here: its file gets this session's token before the answer, for the client to read again.
    if (peer_user_) co_await services_.tokens->follow_console(*services_.sessions, session_, *peer_user_);
    co_return std::unexpected(std::string("auth: bad token"));
  }
  // The deadline is cancelled only on the first success, since later reads no longer race it.
  if (!authenticated_) auth_deadline_.cancel();
  authenticated_ = true;
  kLog.debug("auth ok for session {}", session_);
  co_return nlohmann::json(true);
}

asio::awaitable<Status> ClientConnection::write_line(std::string line) {
  // The newline ends each reply, so the client reads exactly one line per request.
  line += '\n';
  auto [error, written] =
      co_await asio::async_write(stream_, asio::buffer(line), asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return fail(Error::from_error_code(error));
  co_return Status{};
}

asio::awaitable<void> ClientConnection::close_after_reply() {
  std::error_code ignored;
  // Shutting down the sending side lets the client see the end of the stream after the last reply.
  // The draining that follows keeps that reply from being discarded at close.
  platform::shut_down_sending(stream_);
  asio::steady_timer limit(stream_.get_executor(), kLingerLimit);
  // Draining stops at whichever comes first, the time limit or drain_input finishing. Close errors
  // are ignored.
  co_await first_of(drain_input(), limit.async_wait(asio::use_awaitable));
  stream_.close(ignored);
}

asio::awaitable<void> ClientConnection::drain_input() {
  std::array<char, 8192> discarded{};
  // Reads come in chunks of up to 8192 bytes, so the count can pass kLingerMaxBytes by less than
  // one chunk before the loop stops. Any read error, end of stream included, stops it earlier.
  for (std::size_t drained = 0; drained < kLingerMaxBytes;) {
    auto [error, length] =
        co_await stream_.async_read_some(asio::buffer(discarded), asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return;
    drained += length;
  }
}

asio::awaitable<void> serve_client(platform::PipeStream stream, ConnectionServices services) {
  // The connection lives in this frame, so log_ending can still read its authentication and
  // refusal state after run returns.
  ClientConnection connection(std::move(stream), std::move(services));
  const Status ended = co_await connection.run();
  connection.log_ending(ended);
}

}  // namespace qor::agent::ipc
