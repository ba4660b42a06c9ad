/*
 * Ties the main window, the tray icon and the VPN and update controllers together. init() comes
 * first: it stops the window from closing, creates the icon and subscribes to the state changes,
 * each of which rebuilds tooltip, look and menu through _refresh(). Icon clicks and menu choices
 * lead to showing the window, toggling the VPN, the update flow or quit(), and quit() and
 * dispose() undo what init() set up.
 */
#include "core/desktop/windows_tray_controller.h"

namespace qor::client {

WindowsTrayController::WindowsTrayController(Services services) : _services(services) {}

WindowsTrayController::~WindowsTrayController() { dispose(); }

void WindowsTrayController::init() {
  // Once quit() has begun, init() does nothing, so a late call cannot put close prevention back.
  if (_initialised || _quitting) return;
  _initialised = true;
  // Close prevention and the close listener are set before the icon exists, so closing without an
  // icon still reaches onWindowClose and quits.
  _services.window.setClosePrevented(true);
  _windowListener = connect(&_services.window, &MainWindow::closeRequested, this, &WindowsTrayController::onWindowClose);

  _icon = _services.icons.create();
  // Without an icon no state subscriptions are made: there is nothing to refresh.
  if (!_icon) return;
  connect(_icon.get(), &TrayIcon::activated, this, [this](TrayIcon::Activation) { _showAndFocus(); });
  connect(_icon.get(), &TrayIcon::itemChosen, this, &WindowsTrayController::_onItemChosen);

  _subscriptions.push_back(connect(&_services.vpn, &VpnController::changed, this, &WindowsTrayController::_refresh));
  _subscriptions.push_back(
      connect(&_services.updates, &UpdateCheckController::changed, this, &WindowsTrayController::_refresh));
  _subscriptions.push_back(
      connect(&_services.apply, &UpdateApplyController::changed, this, &WindowsTrayController::_refresh));
  // The first refresh fills tooltip, look and menu before any change arrives.
  _refresh();
}

void WindowsTrayController::onWindowClose() {
  if (_icon) {
    _services.window.hide();
  } else {
    quit();
  }
}

QCoro::Task<void> WindowsTrayController::quit() {
  if (_quitting) co_return;
  _quitting = true;
  // The disconnect may outlive this object; alive reports after the await whether it still exists.
  const auto alive = _lifetime.watch();
  try {
    co_await _services.vpn.disconnect();
  } catch (const std::exception&) {
    // Quitting goes on whatever the tunnel did.
  }
  // If the controller went away during the disconnect, nothing it owns may be touched.
  if (!alive) co_return;
  _closeSubscriptions();
  if (_icon) _icon->remove();
  _icon.reset();
  // The listener is dropped and prevention lifted first, so the close() below is not routed back
  // through onWindowClose into a hide.
  QObject::disconnect(_windowListener);
  _services.window.setClosePrevented(false);
  _services.window.close();
  // A window hidden in the tray is not the last one to close in the toolkit's eyes: the
  // application is ended explicitly.
  if (_services.exitApplication) _services.exitApplication();
}

void WindowsTrayController::dispose() {
  _closeSubscriptions();
  // Only an init() that ran has changed the window, so a controller that was never initialised
  // leaves it alone.
  if (_initialised) {
    QObject::disconnect(_windowListener);
    _services.window.setClosePrevented(false);
  }
  if (_icon) _icon->remove();
  _icon.reset();
}

void WindowsTrayController::_showAndFocus() { _services.window.showAndFocus(); }

void WindowsTrayController::_onItemChosen(TrayMenuItemId item) {
  // A menu opened before the last change may still offer an item that is off now.
  if (!TrayMenu::isEnabled(_menuItems(), item)) return;
  switch (item) {
    case TrayMenuItemId::connect: _toggleVpn(); break;
    case TrayMenuItemId::open: _showAndFocus(); break;
    case TrayMenuItemId::update: _startUpdateFlow(); break;
    case TrayMenuItemId::exit: quit(); break;
  }
}

QCoro::Task<void> WindowsTrayController::_toggleVpn() {
  // Recovering counts as meant up, so the item disconnects it, in line with the label TrayMenu
  // gives it.
  if (tunnelMeantUp(_services.vpn.state())) {
    co_await _services.vpn.disconnect();
  } else {
    co_await _services.vpn.connect();
  }
}

QCoro::Task<void> WindowsTrayController::_startUpdateFlow() {
  _showAndFocus();
  co_await _services.apply.start();
}

// Built from the current states on each call, so _onItemChosen checks a choice against now and not
// against the menu the user saw.
std::vector<TrayMenuItem> WindowsTrayController::_menuItems() const {
  return TrayMenu::items(_services.vpn.state(), _services.updates.state(), _services.apply.state());
}

void WindowsTrayController::_refresh() {
  if (!_icon) return;
  _icon->setToolTip(TrayMenu::toolTip(_services.vpn.state()));
  _icon->setLook(trayLookFor(_services.vpn.state()));
  _icon->setMenu(_menuItems());
}

void WindowsTrayController::_closeSubscriptions() {
  for (const auto& subscription : _subscriptions) QObject::disconnect(subscription);
  _subscriptions.clear();
}

}  // namespace qor::client
