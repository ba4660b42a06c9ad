#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <functional>

#include "core/desktop/status_notifier_types.h"

namespace qor::client {

// The icon as the notification area sees it over D-Bus (org.kde.StatusNotifierItem): pictures,
// tooltip, where its menu is, and the clicks the area passes on. Register it with
// QDBusConnection::ExportScriptableContents. Its Qt signals are the interface's only: QtDBus
// relays every signal of an exported object, so a click is told through a callback.
class StatusNotifierItem : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(qor::client::StatusNotifierPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(qor::client::StatusNotifierToolTip ToolTip READ toolTip)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)

 public:
  StatusNotifierItem(QString title, QDBusObjectPath menu, std::function<void()> activated, QObject* parent = nullptr);

  // Each tells the hosts (NewIcon, NewToolTip).
  void setIcon(StatusNotifierPixmaps icon);
  void setToolTip(const QString& text);

  QString category() const;
  QString id() const;
  QString title() const { return _title; }
  QString status() const;
  StatusNotifierPixmaps iconPixmap() const { return _icon; }
  StatusNotifierToolTip toolTip() const;
  QDBusObjectPath menu() const { return _menu; }
  // A click activates; the menu opens on the other button.
  bool itemIsMenu() const { return false; }

 public Q_SLOTS:
  Q_SCRIPTABLE void Activate(int x, int y);
  // A middle click, the menu key and the wheel do nothing here: the host opens the menu itself.
  Q_SCRIPTABLE void SecondaryActivate(int x, int y);
  Q_SCRIPTABLE void ContextMenu(int x, int y);
  Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

 Q_SIGNALS:
  Q_SCRIPTABLE void NewTitle();
  Q_SCRIPTABLE void NewIcon();
  Q_SCRIPTABLE void NewToolTip();
  Q_SCRIPTABLE void NewStatus(const QString& status);

 private:
  QString _title;
  QDBusObjectPath _menu;
  std::function<void()> _activated;
  StatusNotifierPixmaps _icon;
  QString _toolTip;
};

}  // namespace qor::client
