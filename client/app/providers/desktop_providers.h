#pragma once

#include <memory>

#include "app/providers/desktop_provider_overrides.h"
#include "core/desktop/jump_list_bridge.h"
#include "core/desktop/main_window.h"
#include "core/desktop/startup_settings.h"
#include "core/desktop/vpn_notification_service.h"
#include "core/desktop/windows_tray_controller.h"

namespace qor::client {

class ProviderContainer;

// The desktop holders: the main window as the integrations see it, the tray, the jump list and
// the VPN notifications.
class DesktopProviders {
 public:
  DesktopProviders(ProviderContainer& app, DesktopProviderOverrides overrides);
  ~DesktopProviders();
  DesktopProviders(const DesktopProviders&) = delete;
  DesktopProviders& operator=(const DesktopProviders&) = delete;

  // The root attaches its window here once the scene is built.
  MainWindow& mainWindow() { return _window; }
  // The desktop channel this program serves; a later start's request to be shown brings the
  // window forward.
  DesktopCommandChannel& commandChannel() { return *_channel; }
  WindowsTrayController& windowsTrayProvider();
  JumpListBridge& jumpListBridgeProvider();
  VpnNotificationService& vpnNotificationServiceProvider();
  // Connect at start and start at login.
  StartupSettings& startupSettingsProvider();

  // What the root starts right after the first frame: the tray, the jump list, the notifications,
  // in this order.
  void initIntegrations();

 private:
  TrayIconFactory& _trayIcons();
  DesktopNotifier& _notifier();

  ProviderContainer& _app;
  DesktopProviderOverrides _overrides;

  // Declared in dependency order, so each is destroyed before what it uses.
  MainWindow _window;
  std::shared_ptr<DesktopCommandChannel> _channel;
  std::shared_ptr<TrayIconFactory> _icons;
  std::shared_ptr<DesktopNotifier> _notifications;
  std::unique_ptr<WindowsTrayController> _tray;
  std::unique_ptr<JumpListBridge> _jumpList;
  std::unique_ptr<VpnNotificationService> _notificationService;
  std::shared_ptr<LoginItem> _loginItem;
  std::unique_ptr<StartupSettings> _startup;
};

}  // namespace qor::client
