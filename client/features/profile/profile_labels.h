#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/access/access_binding.h"
#include "core/api/me_api_error.h"
#include "core/api/me_results.h"

namespace qor::client {

// The colours of the profile page's chips and pills.
enum class StatusTone { grey, amber, red, green, blue };

struct StatusChip {
  QString text;
  StatusTone tone = StatusTone::grey;
  bool operator==(const StatusChip&) const = default;
};

struct ProfileErrorText {
  QString title;
  QString text;
  bool operator==(const ProfileErrorText&) const = default;
};

// "21 день", "3 дня", "11 дней".
QString pluralDays(qint64 days);
// The word for a count of keys: "ключ", "ключа" or "ключей".
QString keysWord(qint64 count);

// How long ago a device was seen, for the device list: "только что", "5 мин назад", "3 ч назад",
// "2 дн назад", else DD.MM.
QString relativeTime(const QDateTime& time, const QDateTime& now);
// How long ago a key's device was seen: "онлайн", "был 5м назад", "был 3ч назад", "был 2д назад";
// none after 30 days.
std::optional<QString> deviceLastSeen(const QDateTime& time, const QDateTime& now);
// A linked key's validity: "отозван", "осталось 21 день", "истекает менее чем через час",
// "осталось 5 ч", "истёк 1 день назад", "истёк сегодня".
QString linkedKeyValidUntilLabel(const MeKey& key, const QDateTime& now);

// The platform as the device list names it: "iPhone / iPad", "Mac", "Android", "Windows".
QString sessionPlatformLabel(const QString& platform);
// The platform as a key's device line names it: "iOS", "Android", "macOS", "Windows".
QString devicePlatformLabel(const QString& platform);
// Which icon stands for a platform: "phone", "android", "desktop" or "devices".
QString platformIcon(const QString& platform);
// Which icon stands for how a key came to the account.
QString linkKindIcon(const std::optional<QString>& linkKind);

// The title and text of the page when the profile cannot be fetched.
ProfileErrorText profileErrorText(const MeApiError& error);
// The device list's line for a failed read.
QString sessionsErrorText(const MeApiError& error);
// The key list's line for a failed read.
QString linkedKeysErrorText(const MeApiError& error);

// The Telegram card's subtitle by the number of linked keys (none while the list is not loaded).
QString telegramCardSubtitle(std::optional<qint64> keyCount);
// The access card's chip for the binding's status.
StatusChip accessStatusChip(AccessBindingStatus status);
// The label of the access card's validity row.
QString validityRowLabel(AccessBindingStatus status);
// A linked key's pill: "Текущий" for the current key, else by its status.
StatusChip keyStatusPill(const MeKey& key);
// Who activated a key: "Активирован: @name", the first name, or "TG " and the id.
QString activatorLine(const MeKeyActivator& activator);

}  // namespace qor::client
