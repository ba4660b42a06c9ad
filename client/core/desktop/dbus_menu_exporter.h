#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/desktop/dbus_menu_types.h"
#include "core/desktop/tray_menu.h"

namespace qor::client {

// The tray's menu published over D-Bus (com.canonical.dbusmenu), which the notification area
// reads and draws itself. One flat level of entries under the root (id 0); an item's id follows
// its TrayMenuItemId, so ids stay the same whatever the labels and states. Register it with
// QDBusConnection::ExportScriptableContents. Its Qt signals are the interface's only: QtDBus
// relays every signal of an exported object, so a choice is told through a callback.
class DBusMenuExporter : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)

 public:
  // `chosen` hears of clicks on enabled items, after the host's call has been answered.
  explicit DBusMenuExporter(std::function<void(TrayMenuItemId)> chosen, QObject* parent = nullptr);

  // Replaces the entries; the hosts hear of it (LayoutUpdated) when anything changed.
  void setMenu(const std::vector<TrayMenuItem>& items);

  uint version() const;
  QString textDirection() const;
  QString status() const;

 public Q_SLOTS:
  Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                              qor::client::DBusMenuLayoutItem& layout);
  Q_SCRIPTABLE QList<qor::client::DBusMenuItemProperties> GetGroupProperties(const QList<int>& ids,
                                                                             const QStringList& propertyNames);
  Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
  Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  // The ids it did not know.
  Q_SCRIPTABLE QList<int> EventGroup(const QList<qor::client::DBusMenuEvent>& events);
  // The menu is always current: nothing needs updating before it opens.
  Q_SCRIPTABLE bool AboutToShow(int id);
  Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

 Q_SIGNALS:
  Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);

 private:
  // The root's children in menu order.
  std::vector<int> _childIds() const;
  std::optional<QVariantMap> _propertiesOf(int id) const;
  // Whether an entry with this id exists; clicks on enabled items are passed on.
  bool _handleEvent(int id, const QString& eventId);
  void _refuseUnknown(int id);

  std::function<void(TrayMenuItemId)> _chosen;
  std::vector<TrayMenuItem> _items;
  uint _revision = 1;
};

}  // namespace qor::client
