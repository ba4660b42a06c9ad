/*
 * Turns a measured clock skew into a warning for the user, or into nothing when the skew is
 * unknown or within tolerance.
 */
#include "core/vpn/clock_skew_gate.h"

#include <cstdlib>

namespace qor::client::clock_skew_gate {

long long wholeMinutes(std::chrono::milliseconds skew) {
  return std::chrono::duration_cast<std::chrono::minutes>(skew).count();
}

std::optional<QString> warning(std::optional<std::chrono::milliseconds> skew) {
  if (!skew || std::chrono::abs(*skew) <= kTolerance) return std::nullopt;
  // Example: +7 min 40 s truncates to 7, so the text says the device is 7 minutes behind; -7 min
  // 40 s gives -7, so it says 7 minutes ahead.
  const long long minutes = wholeMinutes(*skew);
  // A positive skew means the server is ahead: the device is behind.
  const QString direction = minutes > 0 ? QStringLiteral("отстают") : QStringLiteral("спешат");
  return QStringLiteral("Часы устройства ") + direction + QStringLiteral(" на ") + QString::number(std::llabs(minutes)) +
         QStringLiteral(" мин от сервера. Откройте настройки устройства → Дата и время, включите автосинхронизацию и "
                        "попробуйте снова.");
}

}  // namespace qor::client::clock_skew_gate
