#pragma once

#include <QDateTime>
#include <QString>

namespace qor::client {

// The key card's expiry label for a key valid until `validUntil`, seen at `now`: "истёк", then
// "осталось Nд" or "осталось Nч" under 30 days ("истекает менее часа" under an hour), else
// "до DD.MM.YYYY" from the valid-until time as received.
QString expiryLabel(const QDateTime& validUntil, const QDateTime& now);

// The expired panel's time: Moscow time (UTC+3) as "5 мая 09:07, MSK".
QString formatExpiry(const QDateTime& time);

}  // namespace qor::client
