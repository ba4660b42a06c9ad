#pragma once

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "core/desktop/main_window.h"
#include "core/desktop/tray_icon.h"
#include "core/state/lifetime.h"
#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"
#include "core/vpn/vpn_controller.h"

namespace qor::client {

// The notification-area icon with its tooltip and menu, the rule that closing the window hides it
// to the tray, and quitting the application. Without a tray (none on this desktop, or no icon
// file) closing the window quits instead: a hidden window with nothing to bring it back would
// leave a running app out of the user's reach.
class WindowsTrayController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    MainWindow& window;
    TrayIconFactory& icons;
    VpnController& vpn;
    UpdateCheckController& updates;
    UpdateApplyController& apply;
    // Ends the application once the window has closed for good.
    std::function<void()> exitApplication;
  };

  explicit WindowsTrayController(Services services);
  ~WindowsTrayController() override;

  // Once per run: close prevention, the icon, its menu and tooltip, following the VPN and updates.
  void init();
  // The window was asked to close: hidden to the tray, or, without a tray, the application quits.
  void onWindowClose();
  // Disconnects the VPN (failures ignored), removes the icon, closes the window for good and ends
  // the application.
  QCoro::Task<void> quit();
  void dispose();

  bool hasIcon() const { return _icon != nullptr; }
  // The icon while there is one.
  TrayIcon* icon() const { return _icon.get(); }

 private:
  void _showAndFocus();
  void _onItemChosen(TrayMenuItemId item);
  QCoro::Task<void> _toggleVpn();
  QCoro::Task<void> _startUpdateFlow();
  std::vector<TrayMenuItem> _menuItems() const;
  // Refreshes the tooltip and the menu from the current states.
  void _refresh();
  void _closeSubscriptions();

  Services _services;
  bool _initialised = false;
  bool _quitting = false;
  std::unique_ptr<TrayIcon> _icon;
  std::vector<QMetaObject::Connection> _subscriptions;
  QMetaObject::Connection _windowListener;
  Lifetime _lifetime;
};

}  // namespace qor::client
