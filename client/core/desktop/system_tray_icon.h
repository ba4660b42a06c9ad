#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <map>
#include <optional>

#include "core/desktop/tray_icon.h"

namespace qor::client {

// The tray icon on Qt's QSystemTrayIcon (a StatusNotifierItem or an XEmbed icon on Linux); needs
// a QApplication.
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

// Makes SystemTrayIcons. The icon file "tray_icon.png" in the application's asset folder is the
// first picture (no file, no tray); the controller then shows the look drawn for the VPN state.
class SystemTrayIconFactory : public TrayIconFactory {
 public:
  // The folder "assets" beside the executable.
  static QString defaultAssetFolder();

  explicit SystemTrayIconFactory(QString assetFolder = defaultAssetFolder());

  QString resolveTrayIconPath() const;
  std::unique_ptr<TrayIcon> create() override;

 private:
  QString _assetFolder;
};

}  // namespace qor::client
