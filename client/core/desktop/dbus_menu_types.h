#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace qor::client {

// The structures of the com.canonical.dbusmenu interface as they travel on the bus.

// A menu entry with its properties and, below it, its children (ia{sv}av): each child is a
// variant holding the same structure.
struct DBusMenuLayoutItem {
  int id = 0;
  QVariantMap properties;
  QList<DBusMenuLayoutItem> children;
};

// An entry's properties (ia{sv}).
struct DBusMenuItemProperties {
  int id = 0;
  QVariantMap properties;
};

// Something the user did to an entry (isvu): "clicked", "hovered", "opened", "closed".
struct DBusMenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

// Tells QtDBus how to carry them; safe to call more than once.
void registerDBusMenuTypes();

}  // namespace qor::client

Q_DECLARE_METATYPE(qor::client::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(qor::client::DBusMenuItemProperties)
Q_DECLARE_METATYPE(qor::client::DBusMenuEvent)
