#pragma once

#include <QString>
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
struct VpnError {
  QString message;
  bool retryable = true;
  bool operator==(const VpnError&) const = default;
};

// The client's connection state, as the VPN controller publishes it.
using VpnState = std::variant<VpnIdle, VpnConnecting, VpnConnected, VpnDisconnecting, VpnError>;

}  // namespace qor::client
