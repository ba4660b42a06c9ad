/*
 * Turns tray pictures into the byte layout the StatusNotifierItem interface expects and marshals
 * the pixmap and tooltip structures field by field in signature order; registerStatusNotifierTypes
 * hooks these operators into QtDBus.
 */
#include "core/desktop/status_notifier_types.h"

#include <QDBusMetaType>
#include <QtEndian>

namespace qor::client {

StatusNotifierPixmap StatusNotifierPixmap::fromImage(const QImage& image) {
  // Converting first fixes the pixel layout, so any input format yields the same 32-bit words.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  StatusNotifierPixmap pixmap{argb.width(), argb.height(), {}};
  // Widened to qsizetype before multiplying, so width × height × 4 is not computed in int.
  pixmap.pixels.resize(qsizetype(argb.width()) * argb.height() * 4);
  auto* out = reinterpret_cast<uchar*>(pixmap.pixels.data());
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
    // qToBigEndian writes each 0xAARRGGBB word as bytes A, R, G, B whatever the host's byte order;
    // a 2 × 2 image gives 16 bytes.
    for (int x = 0; x < argb.width(); ++x, out += 4) qToBigEndian(row[x], out);
  }
  return pixmap;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
  argument.beginStructure();
  // The order follows the (iiay) signature; the reader below must use the same order.
  argument << pixmap.width << pixmap.height << pixmap.pixels;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
  argument.beginStructure();
  argument << toolTip.iconName << toolTip.icon << toolTip.title << toolTip.text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
  argument.beginStructure();
  argument >> toolTip.iconName >> toolTip.icon >> toolTip.title >> toolTip.text;
  argument.endStructure();
  return argument;
}

void registerStatusNotifierTypes() {
  qDBusRegisterMetaType<StatusNotifierPixmap>();
  qDBusRegisterMetaType<StatusNotifierPixmaps>();
  qDBusRegisterMetaType<StatusNotifierToolTip>();
}

}  // namespace qor::client
