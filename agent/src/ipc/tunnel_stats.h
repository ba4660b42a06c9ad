#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/connection_state.h"
#include "ipc/response.h"
#include "qor/platform/interface_counters.h"

namespace qor::agent::ipc {

// Where the "stats" request gets what it reports besides the connection state.
struct TunnelStatsSources {
  // The TUN interface of the profile the tunnel runs; nothing when it names none.
  std::function<std::optional<std::string>()> read_tun_interface;
  std::function<Result<platform::InterfaceCounters>(std::string_view)> read_counters;
};

// The "stats" request: how long the tunnel has been up and the bytes its interface has sent and
// received. Reads only. Like "state" it answers in every state: outside a connected period the
// numbers are zeros, so the client can tell "nothing yet" from a failure; while connected, counters
// that cannot be read are a failure, never zeros.
//   {"received_bytes": n, "sent_bytes": n, "state": "connected", "uptime_s": n}
class TunnelStats {
 public:
  TunnelStats(std::shared_ptr<const ConnectionState> state, TunnelStatsSources sources)
      : state_(std::move(state)), sources_(std::move(sources)) {}

  MethodOutcome stats(ConnectionState::Clock::time_point now) const;

 private:
  std::shared_ptr<const ConnectionState> state_;
  TunnelStatsSources sources_;
};

// The sources of the running agent: the written tunnel configuration and the system's counters.
TunnelStatsSources system_tunnel_stats_sources();

}  // namespace qor::agent::ipc
