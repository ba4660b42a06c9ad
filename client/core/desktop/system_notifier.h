#pragma once

#include <functional>
#include <memory>

#include "core/desktop/desktop_notifier.h"
#include "core/desktop/tray_icon.h"

namespace qor::client {

// This platform's notification facility (each platform's implementation file, which the build
// picks, defines it). Where notifications are shown at the tray icon, `trayIcon` gives the icon
// while there is one.
std::shared_ptr<DesktopNotifier> makeSystemNotifier(std::function<TrayIcon*()> trayIcon);

}  // namespace qor::client
