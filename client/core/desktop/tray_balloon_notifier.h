#pragma once

#include <functional>

#include "core/desktop/desktop_notifier.h"
#include "core/desktop/tray_icon.h"

namespace qor::client {

// Notifications as the tray icon's message (a toast on Windows 10 and later, under the app's
// identity). An unpackaged Windows app reaches the toast service only through WinRT, which MinGW
// has no headers for, while the tray icon is there anyway: it carries them. Without a tray icon
// nothing is shown. A new message replaces the one before, whatever its tag.
class TrayBalloonNotifier : public DesktopNotifier {
 public:
  explicit TrayBalloonNotifier(std::function<TrayIcon*()> trayIcon) : _trayIcon(std::move(trayIcon)) {}

  bool initialize() override;
  void show(const QString& tag, const QString& title, const QString& body) override;

 private:
  std::function<TrayIcon*()> _trayIcon;
};

}  // namespace qor::client
