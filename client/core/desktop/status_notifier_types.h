#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QString>

namespace qor::client {

// The structures of the org.kde.StatusNotifierItem interface as they travel on the bus.

// One picture (iiay): width, height and the pixels as ARGB32 in network byte order, row by row.
struct StatusNotifierPixmap {
  int width = 0;
  int height = 0;
  QByteArray pixels;

  static StatusNotifierPixmap fromImage(const QImage& image);
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The tooltip (sa(iiay)ss): an icon by name or as pictures, a title and a longer text.
struct StatusNotifierToolTip {
  QString iconName;
  StatusNotifierPixmaps icon;
  QString title;
  QString text;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

// Tells QtDBus how to carry them; safe to call more than once.
void registerStatusNotifierTypes();

}  // namespace qor::client

Q_DECLARE_METATYPE(qor::client::StatusNotifierPixmap)
Q_DECLARE_METATYPE(qor::client::StatusNotifierToolTip)
