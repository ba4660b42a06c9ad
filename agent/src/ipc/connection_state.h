#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace qor::agent::ipc {

// The tunnel as clients see it. Transitions are the member functions below; each takes the lock
// only for its own short step, never across a start or a stop of the tunnel, so a reader is never
// kept waiting by a slow start.
class ConnectionState {
 public:
  using Clock = std::chrono::steady_clock;

  struct Idle {};                   // nothing runs
  struct Connecting {               // a start is under way
    Clock::time_point since;
    std::string profile_hash;       // empty until the start has finished
  };
  struct Connected {                // the tunnel is up
    Clock::time_point since;
    std::string profile_hash;
    std::uint64_t tunnel;           // tells this period apart from later ones
  };
  struct Disconnecting {};          // a stop is under way
  struct Failed {                   // the last start failed, or the tunnel died by itself
    Clock::time_point since;
    std::string reason;
  };
  using Snapshot = std::variant<Idle, Connecting, Connected, Disconnecting, Failed>;

  // Connecting, from Idle, Disconnecting or Failed; false (and no change) when a tunnel is already
  // up or coming up.
  bool begin_connect(Clock::time_point now);
  // The start succeeded; returns the id of this connected period for tunnel_lost().
  std::uint64_t connected(std::string profile_hash, Clock::time_point now);
  void connect_failed(std::string reason, Clock::time_point now);

  // Disconnecting; false (and no change) when Idle.
  bool begin_disconnect();
  void disconnected();

  // The tunnel of connected period `tunnel` ended by itself: Failed, unless the state has moved on.
  void tunnel_lost(std::uint64_t tunnel, std::string reason, Clock::time_point now);

  Snapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  Snapshot state_ = Idle{};
  std::uint64_t last_tunnel_ = 0;
};

// The "state" result for `snapshot` as seen at `now`.
nlohmann::json state_result(const ConnectionState::Snapshot& snapshot, ConnectionState::Clock::time_point now,
                            bool kill_switch_engaged);

}  // namespace qor::agent::ipc
