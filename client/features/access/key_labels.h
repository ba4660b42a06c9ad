#pragma once

#include <QDateTime>
#include <QString>

#include "core/api/me_api_error.h"
#include "core/api/me_results.h"

namespace qor::client {

// The plan identifiers the screens name in Russian; any other plan word is shown as it is.
QString planWord(const QString& plan);

// A key without a code is named by a part of its id: "Ключ " and six characters of it (all of the
// id when shorter), from its start or from its end.
enum class KeyIdEnd { first, last };
QString keyIdTitle(const QString& keyId, KeyIdEnd end);

// A number of days, a month, an hour or a minute with a leading zero below 10.
QString twoDigits(int value);
// DD.MM.YYYY of the time's own date fields, as received.
QString dayMonthYear(const QDateTime& time);

// The key-switch sheet's validity label: "отозван", "истёк Nд назад", "осталось Nд", "менее часа" or
// "осталось Nч".
QString switchValidUntilLabel(const MeKey& key, const QDateTime& now);
// The plan word, " · " and the validity label.
QString switchKeySubtitle(const MeKey& key, const QDateTime& now);
// The code of a key in the key-switch list, or its id title.
QString switchKeyTitle(const MeKey& key);

// Why a key switch failed, for an account-API failure.
QString describeSwitchError(const MeApiError& error);
// Why a key switch failed in any other way.
QString unexpectedSwitchErrorText();

}  // namespace qor::client
