/*
 * Carries out one authenticated request over the agent pipe. `begin` makes one open attempt
 * through `_tryOpen`, which leaves one of three states: an open channel with the auth greeting
 * partly written, a recorded failure, or neither when the open error may be retried. `complete`
 * retries the open until the deadline, finishes the greeting, and reads and decodes the auth
 * reply. Only if the token was accepted does it write the request and decode the single reply.
 * Errors before the pipe opens are marked unreachable, and any later error is a plain failure.
 */
#include "core/vpn/agent_exchange.h"

#include <optional>
#include <thread>

#include "core/vpn/agent_line_channel.h"

namespace qor::client {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Setting pipeUnreachable lets the caller look for the service and start it; `failed` below is for
// every error after the pipe opened.
std::unexpected<AgentExchangeFailure> unreachable(QString message) {
  return std::unexpected(AgentExchangeFailure{.pipeUnreachable = true, .message = std::move(message)});
}

std::unexpected<AgentExchangeFailure> failed(QString message) {
  return std::unexpected(AgentExchangeFailure{.pipeUnreachable = false, .message = std::move(message)});
}

QString jsonText(const nlohmann::json& value) {
  // Dumps compactly and replaces invalid UTF-8 instead of throwing, so odd bytes in an agent reply
  // cannot raise while the failure text is built.
  return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::expected<nlohmann::json, QString> decode(const std::string& line) {
  try {
    return nlohmann::json::parse(line);
  } catch (const nlohmann::json::parse_error& error) {
    return std::unexpected(QString::fromUtf8(error.what()));
  }
}

// ordered_json keeps the field order as written:
// {"id":"auth","method":"auth","params":{"token":...}}.
std::string authLine(const std::string& token) {
  const nlohmann::ordered_json auth{{"id", "auth"}, {"method", "auth"}, {"params", {{"token", token}}}};
  return auth.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The prefix of every refusal of the greeting; the agent's own error follows it.
const QString kAuthRefused = QStringLiteral("auth: ");
// The agent's answer to a token that is not its session's.
const QString kBadToken = QStringLiteral("auth: bad token");

// Why the agent did not accept the token, or nothing when it did.
std::optional<QString> authRefusal(const nlohmann::json& reply, const std::string& rawLine) {
  if (!reply.is_object()) return kAuthRefused + QStringLiteral("unexpected response: ") + QString::fromStdString(rawLine);
  // Only a boolean true counts as accepted; "ok": 1 or a missing "ok" falls through to the refusal
  // cases.
  if (const auto ok = reply.find("ok"); ok != reply.end() && ok->is_boolean() && ok->get<bool>()) return std::nullopt;
  const auto error = reply.find("error");
  if (error == reply.end()) return kAuthRefused + QStringLiteral("unknown");
  // The prefix is always kept even when fromReply yields no error text, so every refusal starts
  // with "auth: ".
  return kAuthRefused + RpcResponse::fromReply(reply).error.value_or(QString());
}

}  // namespace

bool refusesToken(const AgentExchangeResult& result) {
  // authRefusal prefixes the agent's own error, so an agent error of "auth: bad token" arrives
  // here as kAuthRefused followed by kBadToken; transport failures never match because the result
  // must hold a response.
  return result && !result->ok && result->error == kAuthRefused + kBadToken;
}

void AgentExchange::_tryOpen(AgentExchangeStart& start) const {
  auto opened = platform::PipeConnection::open(pipe);
  if (!opened) {
    // A retryable error leaves both fields empty, so `complete` tries again after a pause.
    if (opened.error().retryable) return;
    start._failure = unreachable(QStringLiteral("CreateFile(%1) err=%2 (%3)")
                                     .arg(QString::fromStdString(pipe.string()))
                                     .arg(opened.error().code)
                                     .arg(QString::fromStdString(opened.error().description).trimmed()))
                         .error();
    return;
  }
  auto& channel = start._channel.emplace(std::move(*opened));
  // startLine never waits, which keeps `begin` from blocking; greeting bytes the pipe did not take
  // stay queued in the channel until `flush`.
  if (auto greeted = channel.startLine(authLine(token)); !greeted) start._failure = failed(greeted.error()).error();
}

AgentExchangeStart AgentExchange::begin() const {
  // The deadline counts from this first attempt, so time spent between `begin` and `complete` uses
  // up openDeadline too.
  AgentExchangeStart start(SteadyClock::now() + openDeadline);
  _tryOpen(start);
  return start;
}

AgentExchangeResult AgentExchange::run() const {
  auto start = begin();
  return complete(start);
}

AgentExchangeResult AgentExchange::complete(AgentExchangeStart& start) const {
  // Each round pauses before checking the deadline and trying again; with 5000ms and 100ms pauses
  // that allows about fifty attempts.
  while (!start._failure && !start._channel) {
    std::this_thread::sleep_for(openRetryPause);
    if (SteadyClock::now() >= start._openDeadline) {
      return unreachable(QStringLiteral("CreateFile timed out after %1ms").arg(openDeadline.count()));
    }
    _tryOpen(start);
  }
  if (start._failure) return std::unexpected(std::move(*start._failure));
  AgentLineChannel& channel = *start._channel;

  // The rest of the greeting must go out before any read, or the agent would have no complete line
  // to answer.
  if (auto sent = channel.flush(); !sent) return failed(sent.error());
  const auto authReplyLine = channel.readLine();
  if (!authReplyLine) return failed(authReplyLine.error());
  const auto authReply = decode(*authReplyLine);
  if (!authReply) return failed(authReply.error());
  // A refusal is an answer, not a failure, and the request is then never written.
  if (auto refusal = authRefusal(*authReply, *authReplyLine)) {
    return RpcResponse{.ok = false, .result = std::nullopt, .error = std::move(*refusal)};
  }

  if (auto sent = channel.writeLine(requestLine); !sent) return failed(sent.error());
  const auto replyLine = channel.readLine();
  if (!replyLine) return failed(replyLine.error());
  const auto reply = decode(*replyLine);
  if (!reply) return failed(reply.error());
  // Valid JSON that is not an object, such as an array or a number, is a failure rather than a
  // response.
  if (!reply->is_object()) return failed(QStringLiteral("agent returned non-map JSON: ") + jsonText(*reply));
  return RpcResponse::fromReply(*reply);
}

}  // namespace qor::client
