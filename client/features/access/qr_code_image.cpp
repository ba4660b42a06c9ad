#include "features/access/qr_code_image.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qor::client {

namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::expected<QImage, QString> qrCodeImage(const QString& payload) {
  const QByteArray bytes = payload.toUtf8();
  // Version 0 lets the library pick the smallest symbol that holds the payload.
  const std::unique_ptr<QRcode, QrCodeFree> code(
      QRcode_encodeString8bit(bytes.constData(), /*version=*/0, QR_ECLEVEL_M));
  if (!code) {
    return std::unexpected(QStringLiteral("QR code could not be encoded: ") + QString::fromLocal8Bit(std::strerror(errno)));
  }

  const int modules = code->width;
  const int side = modules + 2 * kQrQuietZoneModules;
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  for (int row = 0; row < modules; ++row) {
    uchar* line = image.scanLine(row + kQrQuietZoneModules);
    for (int column = 0; column < modules; ++column) {
      // The lowest bit of each byte tells a dark module.
      if (code->data[row * modules + column] & 1) line[column + kQrQuietZoneModules] = 0;
    }
  }
  return image;
}

}  // namespace qor::client
