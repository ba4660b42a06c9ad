#pragma once

#include <QString>
#include <optional>

#include "core/vpn/vpn_state.h"

namespace qor::client {

// A system notification about a change of the VPN state.
struct VpnNotification {
  // The kind of the new state: a notification replaces the last one of its kind.
  QString tag;
  QString title;
  QString body;

  bool operator==(const VpnNotification&) const = default;

  // What a change from `previous` to `next` is announced with: connected, an error, and the end of
  // a connection; nothing for the other changes.
  static std::optional<VpnNotification> forTransition(const VpnState& previous, const VpnState& next);
  // The kind of a state: "idle", "connecting", "connected", "disconnecting", "error", "no-traffic"
  // or "recovering".
  static QString kindOf(const VpnState& state);
};

}  // namespace qor::client
