#pragma once

#include <QString>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/vpn/agent_line_channel.h"
#include "core/vpn/rpc_response.h"

namespace qor::client {

// Why one exchange with the agent failed.
struct AgentExchangeFailure {
  // The pipe could not be opened: the caller may look for the service and start it.
  bool pipeUnreachable = false;
  QString message;
};

using AgentExchangeResult = std::expected<RpcResponse, AgentExchangeFailure>;

// Whether the agent refused the token itself as not its session's ("auth: bad token"): the token
// file may hold a newer one by now, written when the console came to this session.
bool refusesToken(const AgentExchangeResult& result);

// How far `AgentExchange::begin` got: the pipe open with the greeting under way, a failure that
// already ended the exchange, or neither (the pipe is missing or busy: `complete` tries again).
class AgentExchangeStart {
 private:
  friend struct AgentExchange;
  explicit AgentExchangeStart(std::chrono::steady_clock::time_point openDeadline) : _openDeadline(openDeadline) {}

  std::chrono::steady_clock::time_point _openDeadline;
  std::optional<AgentLineChannel> _channel;
  std::optional<AgentExchangeFailure> _failure;
};

// One exchange with the agent: open the pipe (retrying while it is missing or busy until
// `openDeadline`), authenticate with `token`, send `requestLine`, read one reply, close. A refused
// token is an answer (not ok, error "auth: ..."), and the request is then not sent.
//
// It runs in two steps. `begin` never waits: one attempt at opening the pipe and as much of the
// greeting as the pipe takes at once. It is meant for the caller's own thread, so that the agent
// is already reading the greeting while a worker gets ready for `complete`, which does everything
// that may wait (the open retries, the rest of the greeting, every read).
struct AgentExchange {
  std::filesystem::path pipe;
  std::string token;
  std::string requestLine;
  std::chrono::milliseconds openDeadline{};
  std::chrono::milliseconds openRetryPause{};

  AgentExchangeStart begin() const;
  // Leaves the pipe open: it closes with `start`, so that a worker can hand the reply over first.
  AgentExchangeResult complete(AgentExchangeStart& start) const;
  // Both steps on the calling thread.
  AgentExchangeResult run() const;

 private:
  // One attempt at opening the pipe; the greeting starts once it is open.
  void _tryOpen(AgentExchangeStart& start) const;
};

}  // namespace qor::client
