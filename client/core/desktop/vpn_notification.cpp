/*
 * Decides which VPN state changes become a desktop notification and names each state's kind, which
 * also serves as the notification tag. forTransition looks at the new state first: connected and
 * error are always announced, idle only when it follows connected, and every other change gives
 * nothing.
 */
#include "core/desktop/vpn_notification.h"

#include "core/desktop/desktop_texts.h"

namespace qor::client {

std::optional<VpnNotification> VpnNotification::forTransition(const VpnState& previous, const VpnState& next) {
  const QString tag = kindOf(next);
  // Connected is announced whatever came before, e.g. recovering or connecting.
  if (std::holds_alternative<VpnConnected>(next)) {
    return VpnNotification{tag, desktop_texts::kAppName, desktop_texts::kNotifyConnected};
  }
  // The body carries the error's own message after a fixed prefix.
  if (const auto* error = std::get_if<VpnError>(&next)) {
    return VpnNotification{tag, desktop_texts::kAppName, desktop_texts::kNotifyErrorPrefix + error->message};
  }
  // Idle after an error or after connecting stays silent; only the end of a working connection
  // reports a disconnect.
  if (std::holds_alternative<VpnIdle>(next) && std::holds_alternative<VpnConnected>(previous)) {
    return VpnNotification{tag, desktop_texts::kAppName, desktop_texts::kNotifyDisconnected};
  }
  return std::nullopt;
}

QString VpnNotification::kindOf(const VpnState& state) {
  // The notification service compares these names to skip repeats, so two states sharing a name
  // would silence each other.
  return std::visit(
      [](const auto& value) -> QString {
        using State = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<State, VpnIdle>) return QStringLiteral("idle");
        if constexpr (std::is_same_v<State, VpnConnecting>) return QStringLiteral("connecting");
        if constexpr (std::is_same_v<State, VpnConnected>) return QStringLiteral("connected");
        if constexpr (std::is_same_v<State, VpnDisconnecting>) return QStringLiteral("disconnecting");
        if constexpr (std::is_same_v<State, VpnError>) return QStringLiteral("error");
        if constexpr (std::is_same_v<State, VpnNoTraffic>) return QStringLiteral("no-traffic");
        if constexpr (std::is_same_v<State, VpnRecovering>) return QStringLiteral("recovering");
      },
      state);
}

}  // namespace qor::client
