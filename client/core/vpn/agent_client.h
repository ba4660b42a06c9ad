#pragma once

#include <QCoroTask>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/diagnostics/network_log.h"
#include "core/state/lifetime.h"
#include "core/vpn/agent_endpoint.h"
#include "core/vpn/agent_log_tail.h"
#include "core/vpn/agent_result.h"
#include "core/vpn/agent_service.h"
#include "core/vpn/agent_timing.h"
#include "core/vpn/agent_token_file.h"
#include "core/vpn/agent_worker_threads.h"
#include "core/vpn/connection_stats.h"
#include "core/vpn/rpc_response.h"

namespace qor::client {

// The desktop app's only way to the privileged agent. Every operation opens a fresh connection to
// the agent's pipe, authenticates with this session's token, sends one request, reads one reply
// and closes. The calling thread reads the token (a small local file) and opens and greets the
// pipe with calls that never wait for the agent; all that may wait runs on one of its worker
// threads. When the pipe is missing, the agent's service is started once per call (if installed)
// and the request tried again; a token the agent refuses is read again from its file and tried
// once more. No failure escapes: every call ends in one of the four AgentResult
// variants.
class AgentClient {
 public:
  AgentClient(AgentEndpoint endpoint, AgentTiming timing, NetworkLog& log);

  // "connect" with the prepared profile; the agent's profile hash ("" when it sends none).
  QCoro::Task<AgentResult<QString>> connect(nlohmann::ordered_json profile);
  QCoro::Task<AgentResult<bool>> disconnect();
  // Both give the kill switch's state after the call, not a success flag.
  QCoro::Task<AgentResult<bool>> killSwitchEngage();
  QCoro::Task<AgentResult<bool>> killSwitchDisengage();
  QCoro::Task<AgentResult<bool>> updateApply(QString sha256, QString sig, QString url, QString version);
  // The agent's update progress object.
  QCoro::Task<AgentResult<nlohmann::json>> updateStatus();
  // The running tunnel's uptime and byte counters; nothing when the agent has no tunnel up. Asked
  // every second while they are shown, so it is a quiet call: it logs nothing and never starts the
  // service.
  QCoro::Task<AgentResult<std::optional<ConnectionStats>>> stats();

  // The current token, read afresh; nothing when none is provisioned or it cannot be read.
  std::optional<QString> readAuthToken() const;
  QCoro::Task<bool> isServiceInstalled() const { return _service.isInstalled(); }
  QCoro::Task<bool> tryStartService() { return _service.tryStart(); }
  QString readAgentLogTail() const { return _logTail.read(); }

  const AgentEndpoint& endpoint() const { return _endpoint; }

 private:
  template <typename T>
  using Parse = std::function<std::expected<T, QString>(const std::optional<nlohmann::json>&)>;

  // A command is logged and may start the service; a poll does neither.
  enum class CallKind { command, poll };

  template <typename T>
  QCoro::Task<AgentResult<T>> _call(QString method, std::optional<nlohmann::ordered_json> params, Parse<T> parse,
                                    CallKind kind = CallKind::command);
  // The exchange and its single start-and-retry cycle; the reply, or the call's final result.
  QCoro::Task<std::variant<RpcResponse, AgentRpcError, AgentNotRunning, AgentNotInstalled>> _exchange(
      QString method, std::string requestLine, CallKind kind);
  void _logUnreadableToken(const QString& failure) const;

  AgentEndpoint _endpoint;
  AgentTiming _timing;
  NetworkLog& _log;
  AgentTokenFile _tokenFile;
  // Before the service, which uses them too.
  AgentWorkerThreads _workers;
  AgentService _service;
  AgentLogTail _logTail;
  Lifetime _lifetime;
};

}  // namespace qor::client
