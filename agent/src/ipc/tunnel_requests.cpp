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
  const auto executor = co_await asio::this_coro::executor;
  auto operation = state_->begin_connect(Clock::now(), executor);
  if (!operation) {
    co_return std::unexpected(std::string("already connected/connecting \u2014 call disconnect first"));
  }
  // After every earlier operation: a connect admitted during a stop starts once the stop is over.
  const auto turn = co_await operation->place.acquire();
  auto started = co_await sandbox_->start(std::move((*params)["profile"]));
  if (!started) {
    std::string reason = started.error().chain_text();
    kLog.warn("connect failed: {}", reason);
    state_->connect_failed(operation->number, reason, Clock::now());
    co_return std::unexpected(std::move(reason));
  }
  const auto tunnel = state_->connected(operation->number, started->profile_hash, Clock::now());
  kLog.info("connect ok, profile_hash={}", started->profile_hash);
  // Without a connected period a later disconnect is already waiting to stop this tunnel.
  if (tunnel) asio::co_spawn(executor, watch_tunnel(state_, started->end, *tunnel), asio::detached);
  co_return nlohmann::json{{"profile_hash", started->profile_hash}};
}

asio::awaitable<MethodOutcome> TunnelRequests::disconnect() const {
  auto operation = state_->begin_disconnect(co_await asio::this_coro::executor);
  if (!operation) co_return nlohmann::json{{"noop", true}};
  co_await stop_in_turn(std::move(*operation));
  co_return nlohmann::json{{"ok", true}};
}

asio::awaitable<void> TunnelRequests::stop_at_shutdown() const {
  // The state stays "disconnecting": it ends with the process and is never shown as idle meanwhile.
  auto operation = state_->begin_disconnect(co_await asio::this_coro::executor);
  if (operation) co_await stop_in_turn(std::move(*operation), /*settle=*/false);
}

asio::awaitable<void> TunnelRequests::stop_in_turn(ConnectionState::Operation operation, bool settle) const {
  const auto turn = co_await operation.place.acquire();
  co_await sandbox_->stop();
  if (settle) state_->disconnected(operation.number);
}

asio::awaitable<MethodOutcome> TunnelRequests::state() const {
  const ConnectionState::Snapshot snapshot = state_->snapshot();
  const auto now = Clock::now();
  co_return state_result(snapshot, now, kill_switch_->is_engaged());
}

}  // namespace qor::agent::ipc
