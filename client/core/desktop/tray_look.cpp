#include "core/desktop/tray_look.h"

#include "core/state/overloaded.h"

namespace qor::client {

TrayLook trayLookFor(const VpnState& state) {
  // Every state is named: a new one does not compile until it has a look.
  return std::visit(Overloaded{
                        [](const VpnIdle&) { return TrayLook::off; },
                        [](const VpnConnecting&) { return TrayLook::busy; },
                        [](const VpnConnected&) { return TrayLook::on; },
                        [](const VpnDisconnecting&) { return TrayLook::busy; },
                        [](const VpnError&) { return TrayLook::alert; },
                        [](const VpnNoTraffic&) { return TrayLook::alert; },
                        [](const VpnRecovering&) { return TrayLook::busy; },
                    },
                    state);
}

}  // namespace qor::client
