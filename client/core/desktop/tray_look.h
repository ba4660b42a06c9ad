#pragma once

#include "core/vpn/vpn_state.h"

namespace qor::client {

// What the tray icon looks like: one look per kind of connection state the user must tell apart
// at a glance.
enum class TrayLook {
  // No tunnel.
  off,
  // Work under way: connecting, disconnecting.
  busy,
  // The tunnel is up.
  on,
  // Something needs the user: the last connect failed or the tunnel died.
  alert,
};

// The one place that maps a connection state to the tray's look.
TrayLook trayLookFor(const VpnState& state);

}  // namespace qor::client
