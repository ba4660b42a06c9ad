/*
 * Tracks the tunnel's state for clients under a plain mutex. Each connect or disconnect is
 * numbered and queued on an asynchronous mutex, so starts and stops run in order. A completion
 * changes the state only if it belongs to the last operation admitted, and a lost tunnel counts
 * only if its period is still current. The free functions turn a snapshot into the wire name and
 * the JSON "state" result.
 */
#include "ipc/connection_state.h"

#include <algorithm>
#include <iterator>

namespace qor::agent::ipc {

// Called with mutex_ held, so numbering and queueing happen in the same order. Example: connect
// gets 1 and a disconnect gets 2. When connect then finishes, connected(1) changes nothing, since
// 2 is the last.
ConnectionState::Operation ConnectionState::admit(const asio::any_io_executor& executor) {
  return Operation{.number = ++last_operation_, .place = operations_.enqueue(executor)};
}

std::optional<ConnectionState::Operation> ConnectionState::begin_connect(Clock::time_point now,
                                                                         const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  // A connect is admitted from Disconnecting, and its start waits in line behind the stop.
  if (std::holds_alternative<Connecting>(state_) || std::holds_alternative<Connected>(state_)) return std::nullopt;
  // The hash stays empty until connected() supplies it.
  state_ = Connecting{.since = now, .profile_hash = {}};
  return admit(executor);
}

std::optional<std::uint64_t> ConnectionState::connected(std::uint64_t operation, std::string profile_hash,
                                                        Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!is_last(operation)) return std::nullopt;
  // Each connected period gets a new number, so a loss reported for an earlier period is ignored
  // by tunnel_lost.
  state_ = Connected{.since = now, .profile_hash = std::move(profile_hash), .tunnel = ++last_tunnel_};
  return last_tunnel_;
}

void ConnectionState::connect_failed(std::uint64_t operation, std::string reason, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // A failure of an operation that has been superseded leaves the later operation's state in
  // place.
  if (is_last(operation)) state_ = Failed{.since = now, .reason = std::move(reason)};
}

std::optional<ConnectionState::Operation> ConnectionState::begin_disconnect(const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  // Every state except Idle admits a stop, including Failed and Disconnecting. A Failed state thus
  // returns to Idle once the stop finishes.
  if (std::holds_alternative<Idle>(state_)) return std::nullopt;
  state_ = Disconnecting{};
  return admit(executor);
}

void ConnectionState::disconnected(std::uint64_t operation) {
  std::lock_guard lock(mutex_);
  if (is_last(operation)) state_ = Idle{};
}

void ConnectionState::tunnel_lost(std::uint64_t tunnel, std::string reason, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto* connected = std::get_if<Connected>(&state_);
  // The loss counts only while the same connected period is still the state. After a reconnect or
  // a disconnect it is ignored.
  if (connected == nullptr || connected->tunnel != tunnel) return;
  state_ = Failed{.since = now, .reason = std::move(reason)};
}

ConnectionState::Snapshot ConnectionState::snapshot() const {
  std::lock_guard lock(mutex_);
  // The variant is copied under the lock, so the caller reads a consistent state without holding
  // it.
  return state_;
}

const char* wire_name(const ConnectionState::Snapshot& snapshot) {
  // The names follow the order of the variant's alternatives, since index() selects them. The
  // static_assert checks only that the count matches.
  static constexpr const char* kNames[] = {"idle", "connecting", "connected", "disconnecting", "failed"};
  static_assert(std::size(kNames) == std::variant_size_v<ConnectionState::Snapshot>);
  return kNames[snapshot.index()];
}

std::chrono::seconds uptime(const ConnectionState::Connected& connected, ConnectionState::Clock::time_point now) {
  // The cast drops the fraction, so 59.9 s gives 59. A `now` earlier than `since` gives 0 rather
  // than a negative uptime.
  return std::max(std::chrono::duration_cast<std::chrono::seconds>(now - connected.since), std::chrono::seconds(0));
}

nlohmann::json state_result(const ConnectionState::Snapshot& snapshot, ConnectionState::Clock::time_point now,
                            bool kill_switch_engaged) {
  struct Members {
    ConnectionState::Clock::time_point now;
    nlohmann::json operator()(const ConnectionState::Idle&) const { return nlohmann::json::object(); }
    nlohmann::json operator()(const ConnectionState::Connecting& connecting) const {
      return {{"profile_hash", connecting.profile_hash}};
    }
    nlohmann::json operator()(const ConnectionState::Connected& connected) const {
      return {{"profile_hash", connected.profile_hash}, {"uptime_s", uptime(connected, now).count()}};
    }
    nlohmann::json operator()(const ConnectionState::Disconnecting&) const { return nlohmann::json::object(); }
    nlohmann::json operator()(const ConnectionState::Failed& failed) const { return {{"reason", failed.reason}}; }
  };
  // The state's own members come first, and "state" and the kill switch flag are added to them. A
  // Connected snapshot 90 s old gives profile_hash, "uptime_s": 90, "state": "connected" and
  // "kill_switch_engaged".
  nlohmann::json result = std::visit(Members{now}, snapshot);
  result["state"] = wire_name(snapshot);
  result["kill_switch_engaged"] = kill_switch_engaged;
  return result;
}

}  // namespace qor::agent::ipc
