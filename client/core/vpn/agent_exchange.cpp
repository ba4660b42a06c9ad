#include "core/vpn/agent_exchange.h"

#include <optional>
#include <thread>

#include "core/vpn/agent_line_channel.h"

namespace qor::client {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::unexpected<AgentExchangeFailure> unreachable(QString message) {
  return std::unexpected(AgentExchangeFailure{.pipeUnreachable = true, .message = std::move(message)});
}

std::unexpected<AgentExchangeFailure> failed(QString message) {
  return std::unexpected(AgentExchangeFailure{.pipeUnreachable = false, .message = std::move(message)});
}

QString jsonText(const nlohmann::json& value) {
  return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::expected<nlohmann::json, QString> decode(const std::string& line) {
  try {
    return nlohmann::json::parse(line);
  } catch (const nlohmann::json::parse_error& error) {
    return std::unexpected(QString::fromUtf8(error.what()));
  }
}

std::string authLine(const std::string& token) {
  const nlohmann::ordered_json auth{{"id", "auth"}, {"method", "auth"}, {"params", {{"token", token}}}};
  return auth.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Why the agent did not accept the token, or nothing when it did.
std::optional<QString> authRefusal(const nlohmann::json& reply, const std::string& rawLine) {
  if (!reply.is_object()) return QStringLiteral("auth: unexpected response: ") + QString::fromStdString(rawLine);
  if (const auto ok = reply.find("ok"); ok != reply.end() && ok->is_boolean() && ok->get<bool>()) return std::nullopt;
  const auto error = reply.find("error");
  if (error == reply.end()) return QStringLiteral("auth: unknown");
  return QStringLiteral("auth: ") + RpcResponse::fromReply(reply).error.value_or(QString());
}

}  // namespace

AgentExchangeResult AgentExchange::run() const {
  const auto deadline = SteadyClock::now() + openDeadline;
  std::optional<platform::PipeConnection> connection;
  while (!connection) {
    if (SteadyClock::now() >= deadline) {
      return unreachable(QStringLiteral("CreateFile timed out after %1ms").arg(openDeadline.count()));
    }
    auto opened = platform::PipeConnection::open(pipe);
    if (opened) {
      connection.emplace(std::move(*opened));
    } else if (opened.error().retryable) {
      std::this_thread::sleep_for(openRetryPause);
    } else {
      return unreachable(QStringLiteral("CreateFile(%1) err=%2 (%3)")
                             .arg(QString::fromStdString(pipe.string()))
                             .arg(opened.error().code)
                             .arg(QString::fromStdString(opened.error().description).trimmed()));
    }
  }
  AgentLineChannel channel(std::move(*connection));

  if (auto sent = channel.writeLine(authLine(token)); !sent) return failed(sent.error());
  const auto authReplyLine = channel.readLine();
  if (!authReplyLine) return failed(authReplyLine.error());
  const auto authReply = decode(*authReplyLine);
  if (!authReply) return failed(authReply.error());
  if (auto refusal = authRefusal(*authReply, *authReplyLine)) {
    return RpcResponse{.ok = false, .result = std::nullopt, .error = std::move(*refusal)};
  }

  if (auto sent = channel.writeLine(requestLine); !sent) return failed(sent.error());
  const auto replyLine = channel.readLine();
  if (!replyLine) return failed(replyLine.error());
  const auto reply = decode(*replyLine);
  if (!reply) return failed(reply.error());
  if (!reply->is_object()) return failed(QStringLiteral("agent returned non-map JSON: ") + jsonText(*reply));
  return RpcResponse::fromReply(*reply);
}

}  // namespace qor::client
