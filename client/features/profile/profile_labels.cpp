/*
 * Turns times, counts, platform names, statuses and API errors into the Russian text and icon
 * names of the profile page. Plurals follow the last digit with 11–14 handled apart through
 * inTeens. Time labels take whole seconds from secsTo, floor them into minutes, hours or days, and
 * past a cut-off give a date or nothing. The error mappers switch on MeApiErrorKind, and the
 * profile page also reads the server's reason.
 */
#include "features/profile/profile_labels.h"

#include "core/state/time_spans.h"
#include "features/access/key_labels.h"

namespace qor::client {

namespace {

// Under this a device counts as online.
constexpr qint64 kOnlineSeconds = 2 * kSecondsPerMinute;
// The device list counts days for a week, then shows the date.
constexpr qint64 kRelativeDays = 7;
// A key's device line stops saying when it was seen after a month.
constexpr qint64 kLastSeenDays = 30;

// True when the last two digits are 11 to 14, e.g. 12 and 112. A negative n gives a negative
// remainder and so is never counted here.
bool inTeens(qint64 n) { return n % 100 >= 11 && n % 100 <= 14; }

}  // namespace

// Traces: 21 gives "21 день", 3 gives "3 дня", 11 gives "11 дней" (the 11 check skips "день", then
// inTeens picks "дней"), 12 and 112 give "дней" through inTeens.
QString pluralDays(qint64 days) {
  const qint64 last = days % 10;
  QString word;
  if (last == 1 && days % 100 != 11) {
    word = QStringLiteral("день");
  } else if (last == 0 || last >= 5 || inTeens(days)) {
    word = QStringLiteral("дней");
  } else {
    word = QStringLiteral("дня");
  }
  return QString::number(days) + u' ' + word;
}

// Teens are checked first, so 11 gives "ключей" rather than "ключ". 21 gives "ключ", 22 gives
// "ключа", 25 and 0 give "ключей".
QString keysWord(qint64 count) {
  if (inTeens(count)) return QStringLiteral("ключей");
  const qint64 last = count % 10;
  if (last == 1) return QStringLiteral("ключ");
  if (last >= 2 && last <= 4) return QStringLiteral("ключа");
  return QStringLiteral("ключей");
}

// ago counts the seconds from time to now. A time in the future makes ago negative and so reads
// "только что". Each step floors, e.g. 119 s gives "1 мин назад" and 25 h gives "1 дн назад".
QString relativeTime(const QDateTime& time, const QDateTime& now) {
  const qint64 ago = time.secsTo(now);
  if (ago < kSecondsPerMinute) return QStringLiteral("только что");
  if (ago < kSecondsPerHour) return QStringLiteral("%1 мин назад").arg(ago / kSecondsPerMinute);
  if (ago < kSecondsPerDay) return QStringLiteral("%1 ч назад").arg(ago / kSecondsPerHour);
  if (ago < kRelativeDays * kSecondsPerDay) return QStringLiteral("%1 дн назад").arg(ago / kSecondsPerDay);
  // From seven days on, only the day and the month are shown, each through twoDigits and joined by
  // a dot, without the year.
  const QDate date = time.date();
  return twoDigits(date.day()) + u'.' + twoDigits(date.month());
}

// 150 s gives "был 2м назад". From 30 days on the caller gets nullopt and shows no seen-time.
std::optional<QString> deviceLastSeen(const QDateTime& time, const QDateTime& now) {
  const qint64 ago = time.secsTo(now);
  if (ago < kOnlineSeconds) return QStringLiteral("онлайн");
  if (ago < kSecondsPerHour) return QStringLiteral("был %1м назад").arg(ago / kSecondsPerMinute);
  if (ago < kSecondsPerDay) return QStringLiteral("был %1ч назад").arg(ago / kSecondsPerHour);
  if (ago < kLastSeenDays * kSecondsPerDay) return QStringLiteral("был %1д назад").arg(ago / kSecondsPerDay);
  return std::nullopt;
}

// A revoked key reads "отозван" whatever its date. left is the number of seconds until validUntil.
// 90000 s gives "осталось 1 день", 3000 s gives the under-an-hour line, and 7200 s gives "осталось
// 2 ч".
QString linkedKeyValidUntilLabel(const MeKey& key, const QDateTime& now) {
  if (key.status == u"revoked") return QStringLiteral("отозван");
  const qint64 left = now.secsTo(key.validUntil);
  if (left >= 0) {
    if (const qint64 days = left / kSecondsPerDay; days > 0) return QStringLiteral("осталось ") + pluralDays(days);
    if (left < kSecondsPerHour) return QStringLiteral("истекает менее чем через час");
    return QStringLiteral("осталось %1 ч").arg(left / kSecondsPerHour);
  }
  // The days are floored, so anything expired under 24 h ago reads "истёк сегодня" even across
  // midnight, and 100000 s gives "истёк 1 день назад".
  const qint64 daysAgo = -left / kSecondsPerDay;
  if (daysAgo == 0) return QStringLiteral("истёк сегодня");
  return QStringLiteral("истёк ") + pluralDays(daysAgo) + QStringLiteral(" назад");
}

// An unknown platform string is shown as it came from the server.
QString sessionPlatformLabel(const QString& platform) {
  if (platform == u"ios") return QStringLiteral("iPhone / iPad");
  if (platform == u"macos") return QStringLiteral("Mac");
  if (platform == u"android") return QStringLiteral("Android");
  if (platform == u"windows") return QStringLiteral("Windows");
  return platform;
}

QString devicePlatformLabel(const QString& platform) {
  if (platform == u"ios") return QStringLiteral("iOS");
  if (platform == u"android") return QStringLiteral("Android");
  if (platform == u"macos") return QStringLiteral("macOS");
  if (platform == u"windows") return QStringLiteral("Windows");
  return platform;
}

// iOS and macOS share the "phone" icon. Any other platform gets the generic "devices" icon.
QString platformIcon(const QString& platform) {
  if (platform == u"ios" || platform == u"macos") return QStringLiteral("phone");
  if (platform == u"android") return QStringLiteral("android");
  if (platform == u"windows") return QStringLiteral("desktop");
  return QStringLiteral("devices");
}

// An empty optional equals none of the strings and gets the plain "key" icon, as does any unknown
// kind.
QString linkKindIcon(const std::optional<QString>& linkKind) {
  if (linkKind == u"auto_purchase") return QStringLiteral("shopping-bag");
  if (linkKind == u"gift_received") return QStringLiteral("gift");
  if (linkKind == u"manual_add") return QStringLiteral("add");
  if (linkKind == u"activated") return QStringLiteral("verified");
  return QStringLiteral("key");
}

// For gone, only the reason "revoked" reads as revoked, and every other reason reads as expired.
// For forbidden, the two reasons no_active_credential and no_assignment mean the route is still
// being prepared, so the text asks for a retry. The empty return covers a kind outside the
// enumerators.
ProfileErrorText profileErrorText(const MeApiError& error) {
  switch (error.kind) {
    case MeApiErrorKind::unauthorized:
      return {QStringLiteral("Сессия истекла"), QStringLiteral("Введите ключ ещё раз, чтобы пересоздать доступ.")};
    case MeApiErrorKind::gone:
      return {error.reason == u"revoked" ? QStringLiteral("Ключ отозван") : QStringLiteral("Срок ключа истёк"),
              QStringLiteral("Купите новый ключ в Telegram-боте.")};
    case MeApiErrorKind::forbidden:
      if (error.reason == u"no_active_credential" || error.reason == u"no_assignment") {
        return {QStringLiteral("Готовим доступ"),
                QStringLiteral("Создаём маршрут к шлюзу — это занимает несколько секунд. Нажмите «Повторить».")};
      }
      return {QStringLiteral("Доступ запрещён"), QStringLiteral("Возможно, ключ привязан к другому устройству.")};
    case MeApiErrorKind::badRequest:
      return {QStringLiteral("Некорректный запрос"), QStringLiteral("Обновите приложение или попробуйте ещё раз.")};
    case MeApiErrorKind::network:
      return {QStringLiteral("Нет связи"), QStringLiteral("Проверьте интернет и повторите попытку.")};
    case MeApiErrorKind::server:
      return {QStringLiteral("Что-то пошло не так"),
              QStringLiteral("Сервер вернул ошибку. Если повторится — напишите в поддержку.")};
    case MeApiErrorKind::serviceUnavailable:
      return {QStringLiteral("Сервер занят"), QStringLiteral("Попробуйте через минуту — мы готовим маршрут к шлюзу.")};
  }
  return {};
}

// Only network, gone and unauthorized get their own line. Every other kind shares the general
// failure text.
QString sessionsErrorText(const MeApiError& error) {
  switch (error.kind) {
    case MeApiErrorKind::network: return QStringLiteral("Нет связи. Потяните, чтобы обновить.");
    case MeApiErrorKind::gone: return QStringLiteral("Ключ больше не действует.");
    case MeApiErrorKind::unauthorized: return QStringLiteral("Сессия истекла. Введите ключ заново.");
    default: return QStringLiteral("Не удалось загрузить устройства.");
  }
}

QString linkedKeysErrorText(const MeApiError& error) {
  switch (error.kind) {
    case MeApiErrorKind::badRequest: return QStringLiteral("Некорректный запрос.");
    case MeApiErrorKind::forbidden: return QStringLiteral("Доступ запрещён.");
    case MeApiErrorKind::network: return QStringLiteral("Нет связи с сервером.");
    case MeApiErrorKind::server: return QStringLiteral("Не удалось загрузить список ключей.");
    case MeApiErrorKind::serviceUnavailable: return QStringLiteral("Сервер занят, попробуйте позже.");
    case MeApiErrorKind::gone: return QStringLiteral("Ключ больше не действует.");
    case MeApiErrorKind::unauthorized: return QStringLiteral("Сессия истекла — войдите заново.");
  }
  return {};
}

// Not loaded (nullopt), zero and a count each get different wording. 3 gives "Привязано 3 ключа ·
// восстановятся при переустановке".
QString telegramCardSubtitle(std::optional<qint64> keyCount) {
  if (!keyCount) return QStringLiteral("Ключи восстановятся автоматически при переустановке");
  if (*keyCount == 0) return QStringLiteral("Ключи восстановятся автоматически");
  return QStringLiteral("Привязано %1 ").arg(*keyCount) + keysWord(*keyCount) +
         QStringLiteral(" · восстановятся при переустановке");
}

StatusChip accessStatusChip(AccessBindingStatus status) {
  switch (status) {
    case AccessBindingStatus::unbound: return {QStringLiteral("Не привязан"), StatusTone::grey};
    case AccessBindingStatus::inactive: return {QStringLiteral("Неактивен"), StatusTone::amber};
    case AccessBindingStatus::expired: return {QStringLiteral("Истёк"), StatusTone::amber};
    case AccessBindingStatus::revoked: return {QStringLiteral("Отозван"), StatusTone::red};
    case AccessBindingStatus::active: return {QStringLiteral("Активен"), StatusTone::green};
  }
  return {};
}

// unbound and active both fall through to "Действует до".
QString validityRowLabel(AccessBindingStatus status) {
  switch (status) {
    case AccessBindingStatus::expired: return QStringLiteral("Истёк");
    case AccessBindingStatus::revoked: return QStringLiteral("Отозван");
    case AccessBindingStatus::inactive: return QStringLiteral("Неактивен");
    case AccessBindingStatus::unbound:
    case AccessBindingStatus::active: break;
  }
  return QStringLiteral("Действует до");
}

// The current key is marked "Текущий" whatever its status. An unknown status gets a grey dash.
StatusChip keyStatusPill(const MeKey& key) {
  if (key.isCurrent) return {QStringLiteral("Текущий"), StatusTone::blue};
  if (key.status == u"active") return {QStringLiteral("Активен"), StatusTone::green};
  if (key.status == u"expired") return {QStringLiteral("Истёк"), StatusTone::amber};
  if (key.status == u"revoked") return {QStringLiteral("Отозван"), StatusTone::red};
  return {QStringLiteral("—"), StatusTone::grey};
}

// The username wins over the first name, and the first name wins over the Telegram id. An empty
// string counts as missing.
QString activatorLine(const MeKeyActivator& activator) {
  QString who;
  if (activator.username && !activator.username->isEmpty()) {
    who = u'@' + *activator.username;
  } else if (activator.firstName && !activator.firstName->isEmpty()) {
    who = *activator.firstName;
  } else {
    who = QStringLiteral("TG ") + activator.telegramUserId;
  }
  return QStringLiteral("Активирован: ") + who;
}

}  // namespace qor::client
