#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qor::client {

// Shows the QR code of a text: a white square with the code's modules drawn as whole pixels
// (never smoothed), quiet zone included.
class QrCodeItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(QrCode)

  Q_PROPERTY(QString payload READ payload WRITE setPayload NOTIFY payloadChanged)
  // False when the payload could not be encoded (the square stays white).
  Q_PROPERTY(bool valid READ valid NOTIFY payloadChanged)

 public:
  explicit QrCodeItem(QQuickItem* parent = nullptr);

  QString payload() const { return _payload; }
  void setPayload(const QString& payload);
  bool valid() const { return !_image.isNull(); }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void payloadChanged();

 private:
  QString _payload;
  QImage _image;
};

}  // namespace qor::client
