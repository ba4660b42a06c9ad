#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <map>
#include <optional>

#include "core/desktop/tray_icon.h"

namespace qor::client {

// The tray icon on Qt's QSystemTrayIcon; needs a QApplication (Windows).
class SystemTrayIcon : public TrayIcon {
  Q_OBJECT

 public:
  explicit SystemTrayIcon(const QIcon& icon);
  ~SystemTrayIcon() override;

  void setMenu(const std::vector<TrayMenuItem>& items) override;
  void setToolTip(const QString& text) override;
  void setLook(TrayLook look) override;
  void showMessage(const QString& title, const QString& body) override;
  void remove() override;

 private:
  QMenu _menu;
  QSystemTrayIcon _icon;
  std::map<TrayMenuItemId, QAction*> _actions;
  std::optional<TrayLook> _look;
};

// Makes SystemTrayIcons. The icon file is the first picture (no file, no tray); the controller
// then shows the look drawn for the VPN state.
class SystemTrayIconFactory : public TrayIconFactory {
 public:
  explicit SystemTrayIconFactory(TrayIconFile file);

  std::unique_ptr<TrayIcon> create() override;

 private:
  TrayIconFile _file;
};

}  // namespace qor::client
