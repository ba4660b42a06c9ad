/*
 * Formats connection figures for the home screen: uptime as hours, minutes and seconds, byte
 * counts in 1024-based units, and a sent/received pair.
 */
#include "features/home/connection_stats_labels.h"

#include <cmath>

namespace qor::client {
namespace {

constexpr double kKilo = 1024.0;

// `value` of a unit in tenths, "x.y" and the unit.
QString withOneDecimal(double value, const QString& unit) {
  // Rounds to the nearest tenth before splitting, e.g. 1.96 gives 20 tenths and "2.0".
  const auto tenths = static_cast<quint64>(std::llround(value * 10));
  return QStringLiteral("%1.%2 %3").arg(tenths / 10).arg(tenths % 10).arg(unit);
}

}  // namespace

QString uptimeLabel(std::chrono::seconds uptime) {
  // Negative uptimes show as zero. Hours do not wrap, e.g. 90061 s gives "25:01:01".
  const qint64 total = std::max<qint64>(uptime.count(), 0);
  return QStringLiteral("В сети %1:%2:%3")
      .arg(total / 3600, 2, 10, QLatin1Char('0'))
      .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString byteSizeLabel(quint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 Б").arg(bytes);
  const double bytesAsDouble = static_cast<double>(bytes);
  const double kilobytes = bytesAsDouble / kKilo;
  // The unit is chosen by the rounded value. 1,048,000 bytes (1023.44 KB) stays "1023 КБ", while
  // 1,048,064 bytes (1023.5 KB) rounds to 1024 and becomes "1.0 МБ".
  if (std::llround(kilobytes) < 1024) return QStringLiteral("%1 КБ").arg(std::llround(kilobytes));
  const double megabytes = kilobytes / kKilo;
  // Compared in tenths, so from 1023.95 MB on the label switches to gigabytes.
  if (std::llround(megabytes * 10) < 1024 * 10) return withOneDecimal(megabytes, QStringLiteral("МБ"));
  return withOneDecimal(megabytes / kKilo, QStringLiteral("ГБ"));
}

QString trafficLabel(quint64 sentBytes, quint64 receivedBytes) {
  return QStringLiteral("↑ %1  ↓ %2").arg(byteSizeLabel(sentBytes), byteSizeLabel(receivedBytes));
}

}  // namespace qor::client
