/*
 * Implements the agent RPC calls on top of one request/reply exchange over the agent's pipe. Each
 * public call builds a method name, optional params and a parse function and hands them to _call.
 * _call runs _exchange, turns an ok=false reply or a parse failure into AgentRpcError, and wraps a
 * parsed value in AgentOk. _exchange reads the token, begins the exchange on the calling thread
 * and completes it on a worker, retrying once after a refused token and once after auto-starting a
 * missing service. After every await a lifetime check turns a destroyed client into AgentRpcError
 * before any member is used.
 */
#include "core/vpn/agent_client.h"

#include <chrono>

#include "core/vpn/agent_exchange.h"
#include "core/vpn/agent_worker.h"
#include "core/vpn/vpn_log_tags.h"

namespace qor::client {
namespace {

const QString kNoToken = QStringLiteral("agent token not yet provisioned for this session");

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A correlation id the agent echoes; the reply is not matched against it.
std::string requestId() {
  // The system clock's microsecond count, written as decimal digits.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

std::string requestLine(const QString& method, const std::optional<OrderedJson>& params) {
  OrderedJson request{{"id", requestId()}, {"method", method.toStdString()}};
  if (params) request["params"] = *params;
  // Dumped with indent -1, so the request is a single line. Invalid UTF-8 is replaced rather than
  // thrown on, and ordered_json keeps id, method and params in insertion order.
  return request.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// A boolean member of an object result; `otherwise` when the result is no object.
std::expected<bool, QString> flag(const std::optional<Json>& result, const char* name, bool otherwise) {
  if (!result || !result->is_object()) return otherwise;
  const auto member = result->find(name);
  // A missing or non-boolean member counts as false even when `otherwise` is true; for example,
  // {"engaged":"yes"} yields false.
  return member != result->end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

AgentClient::AgentClient(AgentEndpoint endpoint, AgentTiming timing, NetworkLog& log)
    : _endpoint(std::move(endpoint)),
      _timing(timing),
      _log(log),
      _tokenFile(_endpoint.tokenFile),
      _service(_endpoint.pipe, timing, _workers, log),
      _logTail(_endpoint.logFolder) {}

std::optional<QString> AgentClient::readAuthToken() const {
  auto token = _tokenFile.read();
  if (token) return *token;
  _logUnreadableToken(token.error());
  return std::nullopt;
}

void AgentClient::_logUnreadableToken(const QString& failure) const {
  _log.warn(kAgentLogTag, QStringLiteral("cannot read token file: ") + failure);
}

QCoro::Task<AgentResult<QString>> AgentClient::connect(OrderedJson profile) {
  OrderedJson params{{"profile", std::move(profile)}};
  return _call<QString>(QStringLiteral("connect"), std::move(params),
                        [](const std::optional<Json>& result) -> std::expected<QString, QString> {
                          // No result, a non-object or a missing profile_hash yields an empty
                          // string, not an error. A non-string hash is kept as its JSON text, so
                          // 42 becomes "42".
                          if (!result || !result->is_object() || !result->contains("profile_hash")) return QString();
                          const Json& hash = (*result)["profile_hash"];
                          return hash.is_string() ? QString::fromStdString(hash.get<std::string>())
                                                  : QString::fromStdString(hash.dump());
                        });
}

QCoro::Task<AgentResult<bool>> AgentClient::disconnect() {
  return _call<bool>(QStringLiteral("disconnect"), std::nullopt,
                     [](const std::optional<Json>&) -> std::expected<bool, QString> { return true; });
}

QCoro::Task<AgentResult<bool>> AgentClient::killSwitchEngage() {
  // With no object result, engage reports engaged here and disengage reports not engaged.
  return _call<bool>(QStringLiteral("kill_switch_engage"), std::nullopt,
                     [](const std::optional<Json>& result) { return flag(result, "engaged", true); });
}

QCoro::Task<AgentResult<bool>> AgentClient::killSwitchDisengage() {
  return _call<bool>(QStringLiteral("kill_switch_disengage"), std::nullopt,
                     [](const std::optional<Json>& result) { return flag(result, "engaged", false); });
}

QCoro::Task<AgentResult<bool>> AgentClient::updateApply(QString sha256, QString sig, QString url, QString version) {
  OrderedJson params{{"url", url.toStdString()},
                     {"sha256", sha256.toStdString()},
                     {"sig", sig.toStdString()},
                     {"version", version.toStdString()}};
  return _call<bool>(QStringLiteral("update.apply"), std::move(params),
                     [](const std::optional<Json>& result) { return flag(result, "accepted", true); });
}

QCoro::Task<AgentResult<std::optional<ConnectionStats>>> AgentClient::stats() {
  using Stats = std::optional<ConnectionStats>;
  return _call<Stats>(
      QStringLiteral("stats"), std::nullopt,
      [](const std::optional<Json>& result) -> std::expected<Stats, QString> {
        if (!result || !result->is_object()) return std::unexpected(QStringLiteral("stats result is not an object"));
        const auto state = result->find("state");
        // A missing state, or any value other than "connected", means no tunnel: a success
        // carrying no stats, not an error.
        if (state == result->end() || *state != "connected") return std::nullopt;
        const auto number = [&](const char* name) -> std::optional<quint64> {
          const auto member = result->find(name);
          // Only non-negative integers pass. A negative or fractional counter makes the whole
          // reply an error.
          if (member == result->end() || !member->is_number_unsigned()) return std::nullopt;
          return member->get<quint64>();
        };
        const auto uptime = number("uptime_s");
        const auto sent = number("sent_bytes");
        const auto received = number("received_bytes");
        if (!uptime || !sent || !received) return std::unexpected(QStringLiteral("stats without counters"));
        return ConnectionStats{.uptime = std::chrono::seconds(*uptime), .sentBytes = *sent, .receivedBytes = *received};
      },
      CallKind::poll);
}

QCoro::Task<AgentResult<Json>> AgentClient::updateStatus() {
  return _call<Json>(QStringLiteral("update.status"), std::nullopt,
                     [](const std::optional<Json>& result) -> std::expected<Json, QString> {
                       if (result && result->is_object()) return *result;
                       // A missing or non-object result reads as an idle update, so callers always
                       // receive an object.
                       return Json{{"phase", "idle"}};
                     });
}

template <typename T>
QCoro::Task<AgentResult<T>> AgentClient::_call(QString method, std::optional<OrderedJson> params, Parse<T> parse,
                                               CallKind kind) {
  const std::string line = requestLine(method, params);
  const bool logged = kind == CallKind::command;
  const auto alive = _lifetime.watch();
  auto outcome = co_await _exchange(method, line, kind);
  if (!alive) co_return AgentRpcError{QStringLiteral("agent client closed")};
  // Transport outcomes pass through unchanged; only an RpcResponse goes on to be checked and
  // parsed.
  if (auto* notRunning = std::get_if<AgentNotRunning>(&outcome)) co_return std::move(*notRunning);
  if (auto* notInstalled = std::get_if<AgentNotInstalled>(&outcome)) co_return *notInstalled;
  if (auto* rpcError = std::get_if<AgentRpcError>(&outcome)) co_return std::move(*rpcError);

  const auto& reply = std::get<RpcResponse>(outcome);
  // An ok=false reply becomes an RpcError carrying the agent's message, or a stock text when it
  // sends none.
  if (!reply.ok) {
    if (logged)
      _log.error(kAgentLogTag, QStringLiteral("✗ %1: %2").arg(method, reply.error.value_or(QStringLiteral("?"))));
    co_return AgentRpcError{reply.error.value_or(QStringLiteral("agent returned ok=false without error"))};
  }
  auto parsed = parse(reply.result);
  if (!parsed) {
    if (logged) _log.error(kAgentLogTag, QStringLiteral("parse error for %1: %2").arg(method, parsed.error()));
    co_return AgentRpcError{QStringLiteral("parse error: ") + parsed.error()};
  }
  if (logged) _log.info(kAgentLogTag, QStringLiteral("← %1 ok").arg(method));
  co_return AgentOk<T>{std::move(*parsed)};
}

QCoro::Task<std::variant<RpcResponse, AgentRpcError, AgentNotRunning, AgentNotInstalled>> AgentClient::_exchange(
    QString method, std::string line, CallKind kind) {
  const bool logged = kind == CallKind::command;
  const auto alive = _lifetime.watch();
  bool startAttempted = false;
  bool tokenReadAgain = false;
  bool announced = false;
  // Prints the "→ method" line at most once per call, however many retries follow, and only for
  // commands.
  const auto logFirstLine = [&] {
    if (!announced && logged) _log.info(kAgentLogTag, QStringLiteral("→ ") + method);
    announced = true;
  };
  for (;;) {
    // The token is read before every exchange: a service started below has issued a new one, and
    // a refused one may have been replaced in its file.
    auto token = _tokenFile.read();
    // An unreadable file and an absent token both end the call without contacting the agent; a
    // poll ends silently.
    if (!token || !*token) {
      if (kind == CallKind::poll) co_return AgentNotRunning{kNoToken};
      logFirstLine();
      if (!token) _logUnreadableToken(token.error());
      _log.error(kAgentLogTag, QStringLiteral("no auth token in %LOCALAPPDATA%\\com.qor\\agent.tok"));
      co_return AgentNotRunning{kNoToken};
    }
    AgentExchange exchange{.pipe = _endpoint.pipe,
                           .token = (**token).toStdString(),
                           .requestLine = line,
                           .openDeadline = _timing.openDeadline,
                           .openRetryPause = _timing.openRetryPause};
    // Its first steps never wait: the agent reads the greeting while a worker gets ready for the rest.
    auto start = exchange.begin();
    // The blocking steps run on a worker, and the coroutine suspends until that worker finishes.
    AgentWorkerCall running(
        _workers,
        [exchange = std::move(exchange), start = std::move(start)]() mutable { return exchange.complete(start); },
        // Written while the exchange already runs.
        logFirstLine);
    auto result = co_await running;
    if (!alive) co_return AgentRpcError{QStringLiteral("agent client closed")};
    // The token may be the one of this user's other session, read just before the agent wrote
    // this session's into the file: read once more and try again, once.
    if (refusesToken(result) && !tokenReadAgain) {
      if (logged)
        _log.warn(kAgentLogTag, QStringLiteral("token refused — reading the token file again and retrying ") + method);
      tokenReadAgain = true;
      continue;
    }
    // Any reply, including ok=false, goes back for _call to interpret; only transport failures
    // continue below.
    if (result) co_return std::move(*result);

    const AgentExchangeFailure& failure = result.error();
    // A failure other than an unreachable pipe is not helped by starting the service, so it ends
    // the call at once.
    if (!failure.pipeUnreachable) {
      if (logged) _log.error(kAgentLogTag, QStringLiteral("IPC failed for %1: %2").arg(method, failure.message));
      co_return AgentRpcError{QStringLiteral("IPC failed: ") + failure.message};
    }
    // A poll only reads: whether the service should run is for the commands to settle.
    if (kind == CallKind::poll) co_return AgentNotRunning{failure.message};
    const bool installed = co_await _service.isInstalled();
    if (!alive) co_return AgentRpcError{QStringLiteral("agent client closed")};
    // A missing service is final and is reported as AgentNotInstalled, which callers can tell
    // apart from a stopped service.
    if (!installed) {
      _log.error(kAgentLogTag, QStringLiteral("service NOT INSTALLED"));
      co_return AgentNotInstalled{};
    }
    // The start cycle runs at most once per call. For example: pipe missing, start succeeds,
    // retry, pipe missing again, so the call ends with AgentNotRunning here.
    if (startAttempted) {
      _log.error(kAgentLogTag, QStringLiteral("service not running after auto-start: ") + failure.message);
      co_return AgentNotRunning{failure.message};
    }
    _log.warn(kAgentLogTag, QStringLiteral("pipe missing — attempting auto-start of %1").arg(AgentService::kName));
    const bool started = co_await _service.tryStart();
    if (!alive) co_return AgentRpcError{QStringLiteral("agent client closed")};
    if (!started) {
      _log.error(kAgentLogTag, QStringLiteral("auto-start failed (no permission or crashed start)"));
      co_return AgentNotRunning{QStringLiteral("auto-start of %1 failed: %2").arg(AgentService::kName, failure.message)};
    }
    _log.info(kAgentLogTag, QStringLiteral("auto-start succeeded — retrying ") + method);
    // Marks the single start as used. tokenReadAgain keeps its value, so a token already retried
    // once is not retried again after the start.
    startAttempted = true;
  }
}

}  // namespace qor::client
