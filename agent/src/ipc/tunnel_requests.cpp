#include "ipc/tunnel_requests.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "ipc/ipc_log.h"

namespace qor::agent::ipc {
namespace {

using Clock = ConnectionState::Clock;

// Turns the connected period into Failed when its tunnel ends without a stop.
asio::awaitable<void> watch_tunnel(std::shared_ptr<ConnectionState> state, std::shared_ptr<sandbox::TunnelEnd> end,
                                   std::uint64_t tunnel) {
  auto lost = co_await end->wait();
  if (lost) state->tunnel_lost(tunnel, std::move(*lost), Clock::now());
}

}  // namespace

asio::awaitable<MethodOutcome> TunnelRequests::connect(Params params) const {
  if (!params || !params->is_object() || !params->contains("profile")) {
    co_return std::unexpected(std::string("missing params.profile"));
  }
  if (!state_->begin_connect(Clock::now())) {
    co_return std::unexpected(std::string("already connected/connecting \u2014 call disconnect first"));
  }
  auto started = co_await sandbox_->start(std::move((*params)["profile"]));
  if (!started) {
    std::string reason = started.error().chain_text();
    kLog.warn("connect failed: {}", reason);
    state_->connect_failed(reason, Clock::now());
    co_return std::unexpected(std::move(reason));
  }
  const std::uint64_t tunnel = state_->connected(started->profile_hash, Clock::now());
  kLog.info("connect ok, profile_hash={}", started->profile_hash);
  asio::co_spawn(co_await asio::this_coro::executor, watch_tunnel(state_, started->end, tunnel), asio::detached);
  co_return nlohmann::json{{"profile_hash", started->profile_hash}};
}

asio::awaitable<MethodOutcome> TunnelRequests::disconnect() const {
  if (!state_->begin_disconnect()) co_return nlohmann::json{{"noop", true}};
  co_await sandbox_->stop();
  state_->disconnected();
  co_return nlohmann::json{{"ok", true}};
}

asio::awaitable<MethodOutcome> TunnelRequests::state() const {
  const ConnectionState::Snapshot snapshot = state_->snapshot();
  const auto now = Clock::now();
  co_return state_result(snapshot, now, kill_switch_->is_engaged());
}

}  // namespace qor::agent::ipc
