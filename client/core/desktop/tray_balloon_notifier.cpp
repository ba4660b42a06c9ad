/*
 * Shows desktop notifications as balloons of the current tray icon; the tag is ignored, and with
 * no icon at that moment the notification is dropped.
 */
#include "core/desktop/tray_balloon_notifier.h"

#include <QSystemTrayIcon>

#include "core/desktop/system_notifier.h"

namespace qor::client {

bool TrayBalloonNotifier::initialize() { return QSystemTrayIcon::supportsMessages(); }

void TrayBalloonNotifier::show(const QString& /*tag*/, const QString& title, const QString& body) {
  if (TrayIcon* icon = _trayIcon()) icon->showMessage(title, body);
}

std::shared_ptr<DesktopNotifier> makeSystemNotifier(std::function<TrayIcon*()> trayIcon) {
  return std::make_shared<TrayBalloonNotifier>(std::move(trayIcon));
}

}  // namespace qor::client
