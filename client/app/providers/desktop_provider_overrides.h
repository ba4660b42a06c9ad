#pragma once

#include <functional>
#include <memory>

#include "core/desktop/desktop_command_channel.h"
#include "core/desktop/desktop_notifier.h"
#include "core/desktop/tray_icon.h"
#include "core/platform/login_item.h"

namespace qor::client {

// What the start-up sequence or a test gives the desktop holders instead of their built-in ones.
struct DesktopProviderOverrides {
  // The channel this start serves (made before the window, see DesktopLaunch).
  std::shared_ptr<DesktopCommandChannel> commandChannel;
  std::shared_ptr<TrayIconFactory> trayIcons;
  std::shared_ptr<DesktopNotifier> notifier;
  // The desktop's login entry, and the program it starts (this executable when not given).
  std::shared_ptr<LoginItem> loginItem;
  QString program;
  // How quitting ends the application (the Qt application's quit when not given).
  std::function<void()> exitApplication;
};

}  // namespace qor::client
