#pragma once

#include <QImage>
#include <QString>
#include <expected>

namespace qor::client {

// The light border a QR code needs around it so that cameras find it: four modules.
inline constexpr int kQrQuietZoneModules = 4;

// The QR code of `payload` as a picture of one pixel per module: black modules on white, with the
// quiet zone. Fails (with the reason) when the payload cannot be encoded, e.g. when it is too long.
std::expected<QImage, QString> qrCodeImage(const QString& payload);

}  // namespace qor::client
