/*
 * Builds the tray's menu items and tooltip text from the VPN state and the update state, as static
 * functions that keep no state of their own. items() gives four entries in a fixed order, with
 * labels and enabled flags that follow the states. toolTip() picks one text per kind of state and
 * cuts long error messages. isEnabled() lets a caller check a chosen item against a list built
 * from the current state.
 */
#include "core/desktop/tray_menu.h"

#include <algorithm>

#include "core/desktop/desktop_texts.h"
#include "core/updates/update_texts.h"
#include "core/vpn/vpn_texts.h"

namespace qor::client {

namespace {

// The first `count` characters; a character made of two UTF-16 units is never split.
QString firstCharacters(const QString& text, int count) {
  // end counts UTF-16 units while taken counts characters; e.g. count 2 over "a", a surrogate
  // pair, "b" takes 1 unit and then 2, so end is 3 and the pair stays whole.
  qsizetype end = 0;
  for (int taken = 0; taken < count && end < text.size(); ++taken) {
    const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
    end += pair ? 2 : 1;
  }
  return text.left(end);
}

TrayMenuItem updateItem(const std::optional<UpdateAvailable>& available, const UpdateApplyState& flow) {
  // Without an announced release the item is still listed but disabled; during an install it is
  // disabled too, so a second start cannot be chosen.
  if (!available) return {TrayMenuItemId::update, update_texts::kNoUpdates, false};
  if (isUpdateInstalling(flow)) return {TrayMenuItemId::update, update_texts::kTrayDownloading, false};
  return {TrayMenuItemId::update, update_texts::kUpdateToPrefix + available->update.version, true};
}

}  // namespace

std::vector<TrayMenuItem> TrayMenu::items(const VpnState& vpn, const std::optional<UpdateAvailable>& available,
                                          const UpdateApplyState& flow) {
  // Recovering a tunnel that passes nothing counts as connected: "Отключить" stops it.
  const bool connected = tunnelMeantUp(vpn);
  // While connecting or disconnecting, the connect item is disabled, so the tray cannot start a
  // second switch midway.
  const bool switching = std::holds_alternative<VpnConnecting>(vpn) || std::holds_alternative<VpnDisconnecting>(vpn);
  return {
      {TrayMenuItemId::connect, connected ? desktop_texts::kTrayDisconnect : desktop_texts::kTrayConnect, !switching},
      {TrayMenuItemId::open, desktop_texts::kTrayOpen, true},
      updateItem(available, flow),
      {TrayMenuItemId::exit, desktop_texts::kTrayExit, true, /*separatorBefore=*/true},
  };
}

QString TrayMenu::toolTip(const VpnState& vpn) {
  if (std::holds_alternative<VpnConnecting>(vpn)) return desktop_texts::kTooltipConnecting;
  if (std::holds_alternative<VpnConnected>(vpn)) return desktop_texts::kTooltipConnected;
  if (std::holds_alternative<VpnDisconnecting>(vpn)) return desktop_texts::kTooltipDisconnecting;
  if (std::holds_alternative<VpnNoTraffic>(vpn)) return desktop_texts::kTooltipPrefix + vpn_texts::kNoTraffic;
  if (std::holds_alternative<VpnRecovering>(vpn)) return desktop_texts::kTooltipPrefix + vpn_texts::kRecovering;
  if (const auto* error = std::get_if<VpnError>(&vpn)) {
    QString message = firstCharacters(error->message, desktop_texts::kTooltipErrorLength);
    // Both sizes are in UTF-16 units, so the ellipsis is added only when the cut actually dropped
    // something.
    if (message.size() < error->message.size()) message += desktop_texts::kEllipsis;
    return desktop_texts::kTooltipErrorPrefix + message;
  }
  // Idle is the only state left to reach this line.
  return desktop_texts::kTooltipIdle;
}

bool TrayMenu::isEnabled(const std::vector<TrayMenuItem>& items, TrayMenuItemId id) {
  // An id that is not in the list counts as disabled.
  const auto item = std::find_if(items.begin(), items.end(), [id](const TrayMenuItem& entry) { return entry.id == id; });
  return item != items.end() && item->enabled;
}

}  // namespace qor::client
