#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace qor::client {

// No tunnel; ready to connect.
struct VpnIdle {
  bool operator==(const VpnIdle&) const = default;
};
// A connect is in progress.
struct VpnConnecting {
  bool operator==(const VpnConnecting&) const = default;
};
// The tunnel is up.
struct VpnConnected {
  bool operator==(const VpnConnected&) const = default;
};
// A disconnect is in progress.
struct VpnDisconnecting {
  bool operator==(const VpnDisconnecting&) const = default;
};
// The last connect failed or the tunnel died. `retryable`: offering "try again" makes sense;
// otherwise the message tells the user what to do first.
// `trafficHeld`: a swap failed with the kill switch engaged, which still blocks all traffic; the
// way out is "Отключить", which releases it (a retry could not even fetch a profile).
struct VpnError {
  QString message;
  bool retryable = true;
  bool trafficHeld = false;
  bool operator==(const VpnError&) const = default;
};

// The tunnel is up but the last health checks got nothing through it; the first reconnect is under
// way, with traffic held back (the kill switch stays engaged when it is on).
struct VpnNoTraffic {
  bool operator==(const VpnNoTraffic&) const = default;
};
// Recovery after a tunnel that passes nothing: `attempt` reconnects made so far; while waiting for
// the next one, the whole seconds left (none while a reconnect runs).
struct VpnRecovering {
  int attempt = 1;
  std::optional<int> retryInSeconds{};
  bool operator==(const VpnRecovering&) const = default;
};

// The client's connection state, as the VPN controller publishes it.
using VpnState =
    std::variant<VpnIdle, VpnConnecting, VpnConnected, VpnDisconnecting, VpnError, VpnNoTraffic, VpnRecovering>;

// A tunnel is meant to be up: connected, or recovering one that passes nothing. "Отключить" is what
// the user is offered then.
inline bool tunnelMeantUp(const VpnState& state) {
  return std::holds_alternative<VpnConnected>(state) || std::holds_alternative<VpnNoTraffic>(state) ||
         std::holds_alternative<VpnRecovering>(state);
}

}  // namespace qor::client
