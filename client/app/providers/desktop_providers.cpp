/*
 * Owns the desktop integrations. Each one is built on first request through `lazy` from the
 * container's VPN controller, update providers, network log and the overrides given at
 * construction. The icon factory, notifier and login item come from the overrides when given,
 * otherwise from the system defaults. The command channel is shared with whoever made it, so its
 * handlers are bound here and cleared on destruction. initIntegrations forces the tray, the jump
 * list and the notification service into existence, in that order, and initialises each.
 */
#include "app/providers/desktop_providers.h"

#include <QCoreApplication>

#include "app/providers/lazy_holder.h"
#include "app/providers/provider_container.h"
#include "app/providers/update_providers.h"
#include "app/providers/vpn_providers.h"
#include "core/desktop/system_notifier.h"

namespace qor::client {

DesktopProviders::DesktopProviders(ProviderContainer& app, DesktopProviderOverrides overrides)
    : _app(app),
      _overrides(std::move(overrides)),
      // Without one from the start-up sequence this program serves no channel (nothing reaches it).
      _channel(_overrides.commandChannel ? _overrides.commandChannel : std::make_shared<DesktopCommandChannel>()) {
  // The handler captures `this`. The destructor resets it because the channel can outlive these
  // holders.
  _channel->setActivationHandler([this] { _window.showAndFocus(); });
}

DesktopProviders::~DesktopProviders() {
  // The channel may outlive these holders (the start-up sequence shares it).
  _channel->setActivationHandler({});
  // The command handler is cleared as well, so a shared channel never calls into destroyed
  // holders.
  _channel->setCommandHandler({});
}

WindowsTrayController& DesktopProviders::windowsTrayProvider() {
  return lazy(_tray, [&] {
    return std::make_unique<WindowsTrayController>(WindowsTrayController::Services{
        _window, _trayIcons(), _app.vpn().vpnControllerProvider(), _app.updates().updateCheckProvider(),
        _app.updates().updateApplyProvider(),
        _overrides.exitApplication ? _overrides.exitApplication : [] { QCoreApplication::quit(); }});
  });
}

JumpListBridge& DesktopProviders::jumpListBridgeProvider() {
  return lazy(_jumpList, [&] {
    return std::make_unique<JumpListBridge>(
        JumpListBridge::Services{commandChannel(), _app.vpn().vpnControllerProvider(), _app.networkLog()});
  });
}

VpnNotificationService& DesktopProviders::vpnNotificationServiceProvider() {
  return lazy(_notificationService, [&] {
    return std::make_unique<VpnNotificationService>(
        VpnNotificationService::Services{_app.vpn().vpnControllerProvider(), _window, _notifier()});
  });
}

StartupSettings& DesktopProviders::startupSettingsProvider() {
  return lazy(_startup, [&] {
    // The login item is chosen inside the factory, so the system one is only made when startup
    // settings are first requested. It is kept in a member because StartupSettings receives only a
    // reference to it.
    _loginItem = _overrides.loginItem ? _overrides.loginItem : makeSystemLoginItem();
    return std::make_unique<StartupSettings>(StartupSettings::Services{
        .preferences = _app.preferencesStore(),
        .loginItem = *_loginItem,
        .program = _overrides.program.isEmpty() ? QCoreApplication::applicationFilePath() : _overrides.program,
        .log = _app.networkLog(),
    });
  });
}

// The tray comes first so that the notifier, created while building the notification service, can
// already find its icon.
void DesktopProviders::initIntegrations() {
  windowsTrayProvider().init();
  jumpListBridgeProvider().init();
  vpnNotificationServiceProvider().init();
}

TrayIconFactory& DesktopProviders::_trayIcons() {
  return lazy(_icons, [&]() -> std::shared_ptr<TrayIconFactory> {
    return _overrides.trayIcons ? _overrides.trayIcons : makeSystemTrayIconFactory();
  });
}

DesktopNotifier& DesktopProviders::_notifier() {
  return lazy(_notifications, [&]() -> std::shared_ptr<DesktopNotifier> {
    if (_overrides.notifier) return _overrides.notifier;
    // The callback reads `_tray` each time it is called and yields null while the tray is not
    // built. This lets a notifier made earlier still pick up the icon later.
    return makeSystemNotifier([this] { return _tray ? _tray->icon() : nullptr; });
  });
}

}  // namespace qor::client
