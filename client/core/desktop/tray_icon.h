#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "core/desktop/tray_icon_file.h"
#include "core/desktop/tray_look.h"
#include "core/desktop/tray_menu.h"

namespace qor::client {

// An icon in the desktop's notification area with a tooltip and a menu. The desktop opens the
// menu itself on a right click.
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  enum class Activation { click, doubleClick };

  // Replaces the menu's items (labels and enabled states): the menu always opens current.
  virtual void setMenu(const std::vector<TrayMenuItem>& items) = 0;
  virtual void setToolTip(const QString& text) = 0;
  // Shows the icon drawn for this look.
  virtual void setLook(TrayLook look) = 0;
  // Shows a message at the icon (a balloon, or a toast where the desktop turns them into toasts).
  virtual void showMessage(const QString& title, const QString& body) = 0;
  // Takes the icon off the notification area for good.
  virtual void remove() = 0;

 Q_SIGNALS:
  void activated(qor::client::TrayIcon::Activation activation);
  void itemChosen(qor::client::TrayMenuItemId item);
};

// Makes the tray icon, when this desktop has a notification area.
class TrayIconFactory {
 public:
  virtual ~TrayIconFactory() = default;
  // None when there is no notification area or no icon file.
  virtual std::unique_ptr<TrayIcon> create() = 0;
};

// This platform's tray icons (each platform's implementation file, which the build picks, defines
// it), with the first picture taken from `file`.
std::shared_ptr<TrayIconFactory> makeSystemTrayIconFactory(TrayIconFile file = TrayIconFile());

}  // namespace qor::client
