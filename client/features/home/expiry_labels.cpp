/*
 * Builds the home page's two expiry texts. The key card gets a countdown or a date, worked out
 * from the seconds between now and the expiry; the expired panel gets a Moscow-time stamp.
 */
#include "features/home/expiry_labels.h"

#include <array>

#include "core/state/time_spans.h"
#include "features/access/key_labels.h"

namespace qor::client {

namespace {

constexpr qint64 kDaysShownAsCountdown = 30;
// A fixed offset, so the stamp does not follow the machine's time zone.
constexpr qint64 kMoscowOffsetSeconds = 3 * kSecondsPerHour;

}  // namespace

QString expiryLabel(const QDateTime& validUntil, const QDateTime& now) {
  const qint64 left = now.secsTo(validUntil);
  if (left < 0) return QStringLiteral("истёк");
  // Whole days by truncation: 29 days 23 hours gives 29, which is still a countdown, while exactly
  // 30 days gives 30 and falls through to the date.
  const qint64 days = left / kSecondsPerDay;
  if (days < kDaysShownAsCountdown) {
    if (days > 0) return QStringLiteral("осталось %1д").arg(days);
    // Reached only when under a day is left: 23h59m gives 23, and 59 minutes gives 0 and the
    // under-an-hour text.
    const qint64 hours = left / kSecondsPerHour;
    if (hours < 1) return QStringLiteral("истекает менее часа");
    return QStringLiteral("осталось %1ч").arg(hours);
  }
  return QStringLiteral("до ") + dayMonthYear(validUntil);
}

QString formatExpiry(const QDateTime& time) {
  static const std::array<QString, 12> kMonths = {
      QStringLiteral("янв"), QStringLiteral("фев"), QStringLiteral("мар"), QStringLiteral("апр"),
      QStringLiteral("мая"), QStringLiteral("июн"), QStringLiteral("июл"), QStringLiteral("авг"),
      QStringLiteral("сен"), QStringLiteral("окт"), QStringLiteral("ноя"), QStringLiteral("дек")};
  // Converting to UTC first makes the shift independent of the zone the time came in. The result
  // keeps the UTC spec, so date() and time() read the shifted wall clock.
  const QDateTime moscow = time.toUTC().addSecs(kMoscowOffsetSeconds);
  const QDate date = moscow.date();
  const QTime clock = moscow.time();
  return QString::number(date.day()) + u' ' + kMonths.at(date.month() - 1) + u' ' + twoDigits(clock.hour()) + u':' +
         twoDigits(clock.minute()) + QStringLiteral(", MSK");
}

}  // namespace qor::client
