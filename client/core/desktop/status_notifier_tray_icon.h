#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <memory>

#include "core/desktop/dbus_menu_exporter.h"
#include "core/desktop/status_notifier_item.h"
#include "core/desktop/tray_icon.h"

namespace qor::client {

// The tray icon on Linux, spoken over D-Bus without widgets: a StatusNotifierItem with its menu
// (dbusmenu) under a bus name of its own, announced to the desktop's StatusNotifierWatcher, and
// announced again whenever the watcher comes back (the panel restarted).
class StatusNotifierTrayIcon : public TrayIcon {
  Q_OBJECT

 public:
  // The icon under `service` showing `picture`; none when the name or the objects' paths are taken.
  static std::unique_ptr<StatusNotifierTrayIcon> publish(QDBusConnection bus, const QString& service,
                                                         const QImage& picture);
  ~StatusNotifierTrayIcon() override;

  void setMenu(const std::vector<TrayMenuItem>& items) override;
  void setToolTip(const QString& text) override;
  void setLook(TrayLook look) override;
  // Nothing: on Linux notifications go to the desktop's notification server, not to the icon.
  void showMessage(const QString& title, const QString& body) override;
  void remove() override;

 private:
  StatusNotifierTrayIcon(QDBusConnection bus, QString service, const QImage& picture);
  bool _export();
  void _announce();

  QDBusConnection _bus;
  QString _service;
  StatusNotifierItem _item;
  DBusMenuExporter _menu;
  QDBusServiceWatcher _watcher;
  std::optional<TrayLook> _look;
  bool _published = false;
};

// Makes StatusNotifierTrayIcons on `bus` when a notification area is there to show them: a
// StatusNotifierWatcher with a host registered. Icons only an XEmbed tray would show are not
// served (that protocol needs an X11 window, and so the widgets this app does without).
class StatusNotifierTrayIconFactory : public TrayIconFactory {
 public:
  StatusNotifierTrayIconFactory(QDBusConnection bus, TrayIconFile file);

  std::unique_ptr<TrayIcon> create() override;

 private:
  bool _hostRegistered() const;

  QDBusConnection _bus;
  TrayIconFile _file;
  // Numbers the bus names of the icons this factory made.
  int _created = 0;
};

}  // namespace qor::client
