/*
 * Builds the Russian labels the key screens show: plan names, key titles, dates, validity spans
 * and switch-failure texts. Each is a pure function of its arguments.
 */
#include "features/access/key_labels.h"

#include "core/state/time_spans.h"

namespace qor::client {

namespace {

constexpr qsizetype kKeyIdTitleLength = 6;

}  // namespace

QString planWord(const QString& plan) {
  if (plan == u"trial") return QStringLiteral("Пробный");
  if (plan == u"monthly") return QStringLiteral("Месяц");
  if (plan == u"yearly") return QStringLiteral("Год");
  return plan;
}

// Pads to width two with '0' in base ten. For example, 7 gives "07", while 123 stays "123".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString dayMonthYear(const QDateTime& time) {
  const QDate date = time.date();
  return twoDigits(date.day()) + u'.' + twoDigits(date.month()) + u'.' + QString::number(date.year());
}

QString keyIdTitle(const QString& keyId, KeyIdEnd end) {
  // QString left and right return the whole string when it is shorter than six characters.
  const QString part = end == KeyIdEnd::first ? keyId.left(kKeyIdTitleLength) : keyId.right(kKeyIdTitleLength);
  return QStringLiteral("Ключ ") + part;
}

QString switchValidUntilLabel(const MeKey& key, const QDateTime& now) {
  if (key.status == u"revoked") return QStringLiteral("отозван");
  const qint64 left = now.secsTo(key.validUntil);
  // Integer division truncates, so a key that expired 30 hours ago shows 1 day, and one that
  // expired minutes ago shows 0 days.
  if (left < 0) return QStringLiteral("истёк %1д назад").arg(-left / kSecondsPerDay);
  // A full day or more left shows days only. For example, 50 hours gives 2 days.
  if (const qint64 days = left / kSecondsPerDay; days > 0) return QStringLiteral("осталось %1д").arg(days);
  const qint64 hours = left / kSecondsPerHour;
  // Less than a day falls through to whole hours, truncated. Under an hour, including exactly zero
  // seconds left, shows a fixed text.
  if (hours < 1) return QStringLiteral("менее часа");
  return QStringLiteral("осталось %1ч").arg(hours);
}

QString switchKeySubtitle(const MeKey& key, const QDateTime& now) {
  return planWord(key.plan) + QStringLiteral(" · ") + switchValidUntilLabel(key, now);
}

QString switchKeyTitle(const MeKey& key) {
  return key.code ? *key.code : keyIdTitle(key.accessKeyId, KeyIdEnd::first);
}

QString describeSwitchError(const MeApiError& error) {
  switch (error.kind) {
    case MeApiErrorKind::forbidden:
      return error.reason == u"bound_to_other_device"
                 ? QStringLiteral("Этот ключ привязан к другому устройству. Войди под тем же TG на нужном устройстве.")
                 : QStringLiteral("Доступ запрещён");
    case MeApiErrorKind::gone:
      return error.reason == u"expired" ? QStringLiteral("Ключ истёк") : QStringLiteral("Ключ отозван");
    case MeApiErrorKind::badRequest: return QStringLiteral("Некорректный запрос");
    case MeApiErrorKind::network: return QStringLiteral("Нет связи. Проверь интернет.");
    case MeApiErrorKind::unauthorized: return QStringLiteral("Сессия истекла. Перелогинься.");
    case MeApiErrorKind::server:
    case MeApiErrorKind::serviceUnavailable: break;
  }
  // Server and service-unavailable failures fall through to this generic text, as does any value
  // the switch does not match.
  return QStringLiteral("Не удалось переключить ключ");
}

QString unexpectedSwitchErrorText() { return QStringLiteral("Не удалось переключить ключ. Попробуйте ещё раз."); }

}  // namespace qor::client
