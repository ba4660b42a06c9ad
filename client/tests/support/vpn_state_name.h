/*
 * Maps each VpnState alternative to a fixed word through std::visit, choosing the branch at
 * compile time with if constexpr on the decayed type. Only the error and recovering states add
 * their own fields.
 */
#pragma once

#include <QString>
#include <type_traits>

#include "core/vpn/vpn_state.h"

namespace qor::client::testing {

// A VPN state as a short text for assertions: "idle", "connected", "error: <message>", "recovering 2 in 4 s" ...
inline QString stateName(const VpnState& state) {
  return std::visit(
      [](const auto& value) -> QString {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, VpnIdle>) return QStringLiteral("idle");
        if constexpr (std::is_same_v<T, VpnConnecting>) return QStringLiteral("connecting");
        if constexpr (std::is_same_v<T, VpnConnected>) return QStringLiteral("connected");
        if constexpr (std::is_same_v<T, VpnDisconnecting>) return QStringLiteral("disconnecting");
        if constexpr (std::is_same_v<T, VpnError>) return QStringLiteral("error: ") + value.message;
        if constexpr (std::is_same_v<T, VpnNoTraffic>) return QStringLiteral("no traffic");
        if constexpr (std::is_same_v<T, VpnRecovering>) {
          // The delay part is appended only when retryInSeconds holds a value, so attempt 3 with
          // none gives "recovering 3".
          return QStringLiteral("recovering %1").arg(value.attempt) +
                 (value.retryInSeconds ? QStringLiteral(" in %1 s").arg(*value.retryInSeconds) : QString());
        }
      },
      state);
}

}  // namespace qor::client::testing
