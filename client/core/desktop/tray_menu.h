#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/updates/latest_update.h"
#include "core/updates/update_apply_state.h"
#include "core/vpn/vpn_state.h"

namespace qor::client {

enum class TrayMenuItemId { connect, open, update, exit };

struct TrayMenuItem {
  TrayMenuItemId id;
  QString label;
  bool enabled = true;
  // A separator line goes above it.
  bool separatorBefore = false;

  bool operator==(const TrayMenuItem&) const = default;
};

// The tray's menu and tooltip as they follow from the VPN state, the announced release and the
// update flow.
class TrayMenu {
 public:
  // Connect or disconnect, open, update, then (after a separator) exit.
  static std::vector<TrayMenuItem> items(const VpnState& vpn, const std::optional<UpdateAvailable>& available,
                                         const UpdateApplyState& flow);
  static QString toolTip(const VpnState& vpn);
  // Whether the item with this id may be chosen now.
  static bool isEnabled(const std::vector<TrayMenuItem>& items, TrayMenuItemId id);
};

}  // namespace qor::client
