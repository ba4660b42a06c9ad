#pragma once

#include <functional>
#include <memory>

#include "core/desktop/desktop_command_channel.h"
#include "core/desktop/desktop_notifier.h"
#include "core/desktop/tray_icon.h"

namespace qor::client {

// What the start-up sequence or a test gives the desktop holders instead of their built-in ones.
struct DesktopProviderOverrides {
  // The channel this start serves (made before the window, see DesktopLaunch).
  std::shared_ptr<DesktopCommandChannel> commandChannel;
  std::shared_ptr<TrayIconFactory> trayIcons;
  std::shared_ptr<DesktopNotifier> notifier;
  // How quitting ends the application (the Qt application's quit when not given).
  std::function<void()> exitApplication;
};

}  // namespace qor::client
