#pragma once

#include <QString>
#include <type_traits>

#include "core/vpn/vpn_state.h"

namespace qor::client::testing {

// A VPN state as a short text for assertions: "idle", "connected", "error: <message>" ...
inline QString stateName(const VpnState& state) {
  return std::visit(
      [](const auto& value) -> QString {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, VpnIdle>) return QStringLiteral("idle");
        if constexpr (std::is_same_v<T, VpnConnecting>) return QStringLiteral("connecting");
        if constexpr (std::is_same_v<T, VpnConnected>) return QStringLiteral("connected");
        if constexpr (std::is_same_v<T, VpnDisconnecting>) return QStringLiteral("disconnecting");
        if constexpr (std::is_same_v<T, VpnError>) return QStringLiteral("error: ") + value.message;
      },
      state);
}

}  // namespace qor::client::testing
