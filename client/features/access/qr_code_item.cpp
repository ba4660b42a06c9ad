/*
 * Re-encodes the QR image only when the payload changes. It paints that image scaled by a whole
 * factor and centred on a white background.
 */
#include "features/access/qr_code_item.h"

#include <QLoggingCategory>
#include <algorithm>
#include <QPainter>

#include "features/access/qr_code_image.h"

namespace qor::client {

namespace {
Q_LOGGING_CATEGORY(lcQr, "qor.access.qr")
}  // namespace

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
  setSmooth(false);
}

void QrCodeItem::setPayload(const QString& payload) {
  if (payload == _payload) return;
  _payload = payload;
  _image = QImage();
  // An empty payload leaves a null image, so nothing is drawn and valid reads false. An encoding
  // failure is logged and ends the same way.
  if (!_payload.isEmpty()) {
    if (auto image = qrCodeImage(_payload)) {
      _image = std::move(*image);
    } else {
      qCWarning(lcQr) << image.error();
    }
  }
  Q_EMIT payloadChanged();
  update();
}

void QrCodeItem::paint(QPainter* painter) {
  const QRectF area = boundingRect();
  painter->fillRect(area, Qt::white);
  if (_image.isNull()) return;
  // Whole pixels per module, so every module is as sharp and as large as the others.
  const int scale = std::max(1, static_cast<int>(std::min(area.width(), area.height())) / _image.width());
  const int side = scale * _image.width();
  const QRect target(static_cast<int>((area.width() - side) / 2), static_cast<int>((area.height() - side) / 2), side,
                     side);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter->drawImage(target, _image);
}

}  // namespace qor::client
