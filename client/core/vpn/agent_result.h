#pragma once

#include <QString>
#include <variant>

namespace qor::client {

// The agent answered "ok" and its result was read as T.
template <typename T>
struct AgentOk {
  T value;
};

// The agent refused (also its authentication), the exchange failed, or the result was unreadable.
struct AgentRpcError {
  QString message;
};

// The pipe could not be reached (also after one start of the service), or there is no token yet.
struct AgentNotRunning {
  QString message;
};

// The agent's service is not installed on this machine.
struct AgentNotInstalled {};

// What every agent operation comes to; callers branch on the variant.
template <typename T>
using AgentResult = std::variant<AgentOk<T>, AgentRpcError, AgentNotRunning, AgentNotInstalled>;

}  // namespace qor::client
