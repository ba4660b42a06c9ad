#include <gtest/gtest.h>

#include "features/home/expiry_labels.h"
#include "features/home/home_layout.h"
#include "qt_print.h"

namespace qor::client {
namespace {

TEST(ExpiryLabels, KeyCardLabelByTimeLeft) {
  const QDateTime now = QDateTime::fromString(QStringLiteral("2025-05-01T12:00:00Z"), Qt::ISODate);
  struct Case {
    qint64 secondsLeft;
    const char* expected;
  };
  const Case cases[] = {
      {-1, "истёк"},
      {0, "истекает менее часа"},
      {40 * 60, "истекает менее часа"},
      {3600, "осталось 1ч"},
      {23 * 3600 + 59 * 60, "осталось 23ч"},
      {24 * 3600, "осталось 1д"},
      {29 * 86400 + 23 * 3600, "осталось 29д"},
      // From 30 days on: the date of the valid-until time.
      {30 * 86400, "до 31.05.2025"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expiryLabel(now.addSecs(c.secondsLeft), now), QString::fromUtf8(c.expected)) << c.secondsLeft;
  }
  // The date is the one received, not converted to any other time zone.
  const QDateTime lateInMoscow = QDateTime::fromString(QStringLiteral("2025-07-01T23:30:00+03:00"), Qt::ISODate);
  EXPECT_EQ(expiryLabel(lateInMoscow, now), QStringLiteral("до 01.07.2025"));
}

TEST(ExpiryLabels, ExpiredPanelShowsMoscowTime) {
  const auto moscow = [](const char* iso) { return formatExpiry(QDateTime::fromString(QString::fromUtf8(iso), Qt::ISODate)); };
  EXPECT_EQ(moscow("2025-05-04T21:07:00Z"), QStringLiteral("5 мая 00:07, MSK"));
  EXPECT_EQ(moscow("2025-05-05T06:07:00Z"), QStringLiteral("5 мая 09:07, MSK"));
  EXPECT_EQ(moscow("2025-12-31T20:59:00Z"), QStringLiteral("31 дек 23:59, MSK"));
  // Another offset is converted first.
  EXPECT_EQ(moscow("2025-01-01T05:00:00+05:00"), QStringLiteral("1 янв 03:00, MSK"));
}

TEST(HomeLayout, RevokedKeyLeadsToTheNoKeyLayout) {
  EXPECT_EQ(homeAccessStateFor(AccessBindingStatus::revoked), HomeAccessState::noKey);
  EXPECT_EQ(homeAccessStateFor(AccessBindingStatus::unbound), HomeAccessState::noKey);
  EXPECT_EQ(homeAccessStateFor(AccessBindingStatus::expired), HomeAccessState::expired);
  // A failure the user cannot retry points to the instructions instead.
  EXPECT_EQ(activeLayoutFor(VpnError{QStringLiteral("x"), false}).control, MainControl::instructions);
  EXPECT_EQ(activeLayoutFor(VpnError{QStringLiteral("x"), true}).control, MainControl::retry);
  // After a failed swap the kill switch still blocks everything: a retry could fetch nothing.
  EXPECT_EQ(activeLayoutFor(VpnError{QStringLiteral("x"), true, true}).control, MainControl::disconnect);
}

}  // namespace
}  // namespace qor::client
