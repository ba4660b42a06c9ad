#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include "core/desktop/desktop_notifier.h"

namespace qor::client {

// Notifications through the desktop's notification server on the session bus
// (org.freedesktop.Notifications). The calls never block: answers come back on the event loop.
class FreedesktopNotifier : public QObject, public DesktopNotifier {
  Q_OBJECT

 public:
  struct Options {
    QString appName;
    // The .desktop file's name without ".desktop": lets the server show the app's icon and name.
    QString desktopEntry;
  };

  explicit FreedesktopNotifier(Options options);

  bool initialize() override;
  void show(const QString& tag, const QString& title, const QString& body) override;

 private:
  Options _options;
  QDBusConnection _bus = QDBusConnection(QString());
  bool _ready = false;
  // The server's id of the last notification per tag: the next one of that tag replaces it.
  QHash<QString, uint> _shown;
};

}  // namespace qor::client
