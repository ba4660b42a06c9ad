#pragma once

#include <QString>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "core/vpn/rpc_response.h"

namespace qor::client {

// Why one exchange with the agent failed.
struct AgentExchangeFailure {
  // The pipe could not be opened: the caller may look for the service and start it.
  bool pipeUnreachable = false;
  QString message;
};

using AgentExchangeResult = std::expected<RpcResponse, AgentExchangeFailure>;

// One blocking exchange with the agent, for a worker thread: open the pipe (retrying while it is
// missing or busy until `openDeadline`), authenticate with `token`, send `requestLine`, read one
// reply, close. A refused token is an answer (not ok, error "auth: ..."), and the request is
// then not sent.
struct AgentExchange {
  std::filesystem::path pipe;
  std::string token;
  std::string requestLine;
  std::chrono::milliseconds openDeadline{};
  std::chrono::milliseconds openRetryPause{};

  AgentExchangeResult run() const;
};

}  // namespace qor::client
