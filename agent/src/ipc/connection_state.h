#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "runtime/async_mutex.h"

namespace qor::agent::ipc {

// The tunnel as clients see it. Transitions are the member functions below; each takes the lock
// only for its own short step, never across a start or a stop of the tunnel, so a reader is never
// kept waiting by a slow start.
//
// Every connect and disconnect is admitted as an operation: admission changes the state at once
// and takes the operation's place in one line, so starts and stops of the tunnel run one at a time
// in the order of admission. The state always shows the last admitted operation (Connecting or
// Disconnecting) until that one finishes; an earlier one finishing leaves the state alone. So the
// state is never Idle or Failed while a tunnel of ours runs or is about to start, and never
// Connected while a stop is under way or waiting.
class ConnectionState {
 public:
  using Clock = std::chrono::steady_clock;

  struct Idle {};                   // nothing runs, nothing is under way
  struct Connecting {               // a start is under way, or waits for an earlier operation
    Clock::time_point since;
    std::string profile_hash;       // empty until the start has finished
  };
  struct Connected {                // the tunnel is up
    Clock::time_point since;
    std::string profile_hash;
    std::uint64_t tunnel;           // tells this period apart from later ones
  };
  struct Disconnecting {};          // a stop is under way, or waits for an earlier operation
  struct Failed {                   // the last start failed, or the tunnel died by itself
    Clock::time_point since;
    std::string reason;
  };
  using Snapshot = std::variant<Idle, Connecting, Connected, Disconnecting, Failed>;

  // An admitted connect or disconnect: its number, and its place in the line of operations.
  struct Operation {
    std::uint64_t number;
    AsyncMutex::Place place;
  };

  // Connecting, from Idle, Disconnecting or Failed; nothing (and no change) when a tunnel is
  // already up or coming up. The operation waits for its turn on `executor`.
  std::optional<Operation> begin_connect(Clock::time_point now, const asio::any_io_executor& executor);
  // The start of `operation` succeeded. Returns the id of the connected period for tunnel_lost(),
  // or nothing when a later operation has been admitted meanwhile (its state stands).
  std::optional<std::uint64_t> connected(std::uint64_t operation, std::string profile_hash, Clock::time_point now);
  void connect_failed(std::uint64_t operation, std::string reason, Clock::time_point now);

  // Disconnecting; nothing (and no change) when Idle.
  std::optional<Operation> begin_disconnect(const asio::any_io_executor& executor);
  void disconnected(std::uint64_t operation);

  // The tunnel of connected period `tunnel` ended by itself: Failed, unless the state has moved on.
  void tunnel_lost(std::uint64_t tunnel, std::string reason, Clock::time_point now);

  Snapshot snapshot() const;

 private:
  Operation admit(const asio::any_io_executor& executor);
  // Whether `operation` is the last one admitted, so its outcome is the state to show.
  bool is_last(std::uint64_t operation) const { return operation == last_operation_; }

  mutable std::mutex mutex_;
  Snapshot state_ = Idle{};
  std::uint64_t last_tunnel_ = 0;
  std::uint64_t last_operation_ = 0;
  AsyncMutex operations_;  // the line of admitted operations; held across each start or stop
};

// The state's name on the wire: "idle", "connecting", "connected", "disconnecting" or "failed".
const char* wire_name(const ConnectionState::Snapshot& snapshot);

// Whole seconds since the connected period began, rounded down.
std::chrono::seconds uptime(const ConnectionState::Connected& connected, ConnectionState::Clock::time_point now);

// The "state" result for `snapshot` as seen at `now`.
nlohmann::json state_result(const ConnectionState::Snapshot& snapshot, ConnectionState::Clock::time_point now,
                            bool kill_switch_engaged);

}  // namespace qor::agent::ipc
