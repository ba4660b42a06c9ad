/*
 * Unit tests for the label helpers of the profile and access features. They cover Russian plural
 * forms, relative times, key validity and subtitles, platform and status labels, error texts, the
 * profile usability check and the QR code image. Time cases are computed against the fixed kNow.
 * keyValidFor builds a key whose validUntil is kNow plus an offset, so each table row only states
 * that offset. The QR test reads pixels directly, treating one pixel as one module.
 */
#include <gtest/gtest.h>

#include "features/access/key_labels.h"
#include "features/access/qr_code_image.h"
#include "features/access/tg_login_texts.h"
#include "features/profile/profile_controller.h"
#include "features/profile/profile_labels.h"
#include "qt_print.h"

namespace qor::client {
namespace {

// Fixed reference instant; every time case is an offset from it, so results never depend on the
// clock.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2025-05-01T12:00:00Z"), Qt::ISODate);
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

// A monthly key with the given status, expiring secondsLeft after kNow; a negative value gives a
// key that has already expired.
MeKey keyValidFor(qint64 secondsLeft, QString status = QStringLiteral("active")) {
  return MeKey{.accessKeyId = QStringLiteral("key_0123456789"), .plan = QStringLiteral("monthly"),
               .status = std::move(status), .validUntil = kNow.addSecs(secondsLeft)};
}

TEST(AccountLabels, RussianPlurals) {
  struct Case {
    qint64 n;
    const char* days;
    const char* keys;
  };
  // The rows exercise the ending rules: 1, 21 and 101 take the singular; 2, 4, 22 and 1004 the few
  // form; 0, 5 and 11 to 14, 111 and 112 the many form, since a teen overrides the last digit.
  const Case cases[] = {
      {0, "0 дней", "ключей"},   {1, "1 день", "ключ"},     {2, "2 дня", "ключа"},     {4, "4 дня", "ключа"},
      {5, "5 дней", "ключей"},   {11, "11 дней", "ключей"}, {12, "12 дней", "ключей"}, {14, "14 дней", "ключей"},
      {21, "21 день", "ключ"},   {22, "22 дня", "ключа"},   {111, "111 дней", "ключей"}, {112, "112 дней", "ключей"},
      {101, "101 день", "ключ"}, {1004, "1004 дня", "ключа"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pluralDays(c.n), QString::fromUtf8(c.days)) << c.n;
    EXPECT_EQ(keysWord(c.n), QString::fromUtf8(c.keys)) << c.n;
  }
  // Without a count the Telegram card subtitle has no number; a count of zero gives its own
  // shorter text, and other counts use keysWord for the plural.
  EXPECT_EQ(telegramCardSubtitle(std::nullopt), QStringLiteral("Ключи восстановятся автоматически при переустановке"));
  EXPECT_EQ(telegramCardSubtitle(0), QStringLiteral("Ключи восстановятся автоматически"));
  EXPECT_EQ(telegramCardSubtitle(1), QStringLiteral("Привязано 1 ключ · восстановятся при переустановке"));
  EXPECT_EQ(telegramCardSubtitle(22), QStringLiteral("Привязано 22 ключа · восстановятся при переустановке"));
}

TEST(AccountLabels, RelativeTimes) {
  struct Case {
    qint64 secondsAgo;
    const char* devices;   // the device list
    const char* lastSeen;  // a key's device line; "" for none
  };
  // Both columns share one instant. The list says just now under a minute, then whole minutes (90
  // s gives 1), hours, days up to six, then a day.month date from seven days on. The last-seen
  // line reads online below two minutes and is absent by 45 days.
  const Case cases[] = {
      {-30, "только что", "онлайн"},
      {59, "только что", "онлайн"},
      {90, "1 мин назад", "онлайн"},
      {120, "2 мин назад", "был 2м назад"},
      {59 * 60, "59 мин назад", "был 59м назад"},
      {kHour, "1 ч назад", "был 1ч назад"},
      {23 * kHour, "23 ч назад", "был 23ч назад"},
      {kDay, "1 дн назад", "был 1д назад"},
      {6 * kDay, "6 дн назад", "был 6д назад"},
      {7 * kDay, "24.04", "был 7д назад"},
      {29 * kDay, "02.04", "был 29д назад"},
      {45 * kDay, "17.03", ""},
  };
  for (const Case& c : cases) {
    const QDateTime seen = kNow.addSecs(-c.secondsAgo);
    EXPECT_EQ(relativeTime(seen, kNow), QString::fromUtf8(c.devices)) << c.secondsAgo;
    EXPECT_EQ(deviceLastSeen(seen, kNow).value_or(QString()), QString::fromUtf8(c.lastSeen)) << c.secondsAgo;
  }
}

TEST(AccountLabels, ValidityOfLinkedKeysAndOfTheKeySwitchList) {
  struct Case {
    qint64 secondsLeft;
    const char* profile;
    const char* switchSheet;
  };
  // The profile label gives plural days, whole hours under a day, and one fixed text under an
  // hour, zero included; 21 days plus 5 s still reads 21 days. Expired keys count whole days past:
  // 5 hours ago is today, 36 hours ago is 1 day.
  const Case cases[] = {
      {21 * kDay + 5, "осталось 21 день", "осталось 21д"},
      {11 * kDay, "осталось 11 дней", "осталось 11д"},
      {3 * kDay, "осталось 3 дня", "осталось 3д"},
      {112 * kDay, "осталось 112 дней", "осталось 112д"},
      {5 * kHour + 59 * 60, "осталось 5 ч", "осталось 5ч"},
      {59 * 60, "истекает менее чем через час", "менее часа"},
      {0, "истекает менее чем через час", "менее часа"},
      {-5 * kHour, "истёк сегодня", "истёк 0д назад"},
      {-36 * kHour, "истёк 1 день назад", "истёк 1д назад"},
      {-22 * kDay, "истёк 22 дня назад", "истёк 22д назад"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linkedKeyValidUntilLabel(keyValidFor(c.secondsLeft), kNow), QString::fromUtf8(c.profile))
        << c.secondsLeft;
    EXPECT_EQ(switchValidUntilLabel(keyValidFor(c.secondsLeft), kNow), QString::fromUtf8(c.switchSheet))
        << c.secondsLeft;
  }
  // Revoked wins over any time left.
  EXPECT_EQ(linkedKeyValidUntilLabel(keyValidFor(3 * kDay, QStringLiteral("revoked")), kNow), QStringLiteral("отозван"));
  // The subtitle is the plan word, a middle dot, then the revoked status, which again wins over
  // the three days left.
  EXPECT_EQ(switchKeySubtitle(keyValidFor(3 * kDay, QStringLiteral("revoked")), kNow), QStringLiteral("Месяц · отозван"));

  EXPECT_EQ(planWord(QStringLiteral("trial")), QStringLiteral("Пробный"));
  EXPECT_EQ(planWord(QStringLiteral("yearly")), QStringLiteral("Год"));
  // An unknown plan falls back to its raw name, as an unknown platform does in
  // sessionPlatformLabel below.
  EXPECT_EQ(planWord(QStringLiteral("family")), QStringLiteral("family"));
  // Keys without a code: the sheet names them by the start of the id, the profile tile by its end.
  EXPECT_EQ(keyIdTitle(QStringLiteral("key_0123456789"), KeyIdEnd::first), QStringLiteral("Ключ key_01"));
  EXPECT_EQ(keyIdTitle(QStringLiteral("key_0123456789"), KeyIdEnd::last), QStringLiteral("Ключ 456789"));
  // Both ends take six characters; an id shorter than that is shown whole.
  EXPECT_EQ(keyIdTitle(QStringLiteral("k1"), KeyIdEnd::last), QStringLiteral("Ключ k1"));
}

TEST(AccountLabels, PlatformsPillsAndActivators) {
  EXPECT_EQ(sessionPlatformLabel(QStringLiteral("ios")), QStringLiteral("iPhone / iPad"));
  EXPECT_EQ(sessionPlatformLabel(QStringLiteral("macos")), QStringLiteral("Mac"));
  EXPECT_EQ(sessionPlatformLabel(QStringLiteral("linux")), QStringLiteral("linux"));
  EXPECT_EQ(devicePlatformLabel(QStringLiteral("ios")), QStringLiteral("iOS"));
  EXPECT_EQ(devicePlatformLabel(QStringLiteral("macos")), QStringLiteral("macOS"));
  EXPECT_EQ(platformIcon(QStringLiteral("macos")), QStringLiteral("phone"));
  EXPECT_EQ(platformIcon(QStringLiteral("linux")), QStringLiteral("devices"));
  EXPECT_EQ(linkKindIcon(std::nullopt), QStringLiteral("key"));
  EXPECT_EQ(linkKindIcon(QStringLiteral("gift_received")), QStringLiteral("gift"));

  // isCurrent outranks the expired status, so the pill says current and not expired.
  MeKey current = keyValidFor(kDay, QStringLiteral("expired"));
  current.isCurrent = true;
  EXPECT_EQ(keyStatusPill(current), (StatusChip{QStringLiteral("Текущий"), StatusTone::blue}));
  EXPECT_EQ(keyStatusPill(keyValidFor(kDay, QStringLiteral("expired"))), (StatusChip{QStringLiteral("Истёк"), StatusTone::amber}));
  EXPECT_EQ(keyStatusPill(keyValidFor(kDay, QStringLiteral("paused"))), (StatusChip{QStringLiteral("—"), StatusTone::grey}));
  EXPECT_EQ(accessStatusChip(AccessBindingStatus::revoked), (StatusChip{QStringLiteral("Отозван"), StatusTone::red}));
  EXPECT_EQ(validityRowLabel(AccessBindingStatus::inactive), QStringLiteral("Неактивен"));
  EXPECT_EQ(validityRowLabel(AccessBindingStatus::active), QStringLiteral("Действует до"));

  // The activator line prefers @username, then the display name, then TG with the numeric id.
  EXPECT_EQ(activatorLine({QStringLiteral("42"), QStringLiteral("anna"), QStringLiteral("Anna")}),
            QStringLiteral("Активирован: @anna"));
  EXPECT_EQ(activatorLine({QStringLiteral("42"), std::nullopt, QStringLiteral("Anna")}), QStringLiteral("Активирован: Anna"));
  EXPECT_EQ(activatorLine({QStringLiteral("42")}), QStringLiteral("Активирован: TG 42"));
}

TEST(AccountLabels, ErrorTexts) {
  using K = MeApiErrorKind;
  // Gone and forbidden errors are told apart by their code string; a server error returns the
  // whole title and body pair.
  EXPECT_EQ(profileErrorText({K::gone, QStringLiteral("revoked")}).title, QStringLiteral("Ключ отозван"));
  EXPECT_EQ(profileErrorText({K::gone, QStringLiteral("expired")}).title, QStringLiteral("Срок ключа истёк"));
  EXPECT_EQ(profileErrorText({K::forbidden, QStringLiteral("no_assignment")}).title, QStringLiteral("Готовим доступ"));
  EXPECT_EQ(profileErrorText({K::forbidden, QStringLiteral("key_inactive")}).title, QStringLiteral("Доступ запрещён"));
  EXPECT_EQ(profileErrorText({K::server}),
            (ProfileErrorText{QStringLiteral("Что-то пошло не так"),
                              QStringLiteral("Сервер вернул ошибку. Если повторится — напишите в поддержку.")}));

  EXPECT_EQ(describeSwitchError({K::forbidden, QStringLiteral("bound_to_other_device")}),
            QStringLiteral("Этот ключ привязан к другому устройству. Войди под тем же TG на нужном устройстве."));
  EXPECT_EQ(describeSwitchError({K::forbidden, QStringLiteral("key_inactive")}), QStringLiteral("Доступ запрещён"));
  EXPECT_EQ(describeSwitchError({K::gone, QStringLiteral("expired")}), QStringLiteral("Ключ истёк"));
  // Any gone code other than expired reads as revoked.
  EXPECT_EQ(describeSwitchError({K::gone, QStringLiteral("whatever")}), QStringLiteral("Ключ отозван"));
  EXPECT_EQ(describeSwitchError({K::serviceUnavailable}), QStringLiteral("Не удалось переключить ключ"));

  EXPECT_EQ(sessionsErrorText({K::network}), QStringLiteral("Нет связи. Потяните, чтобы обновить."));
  EXPECT_EQ(sessionsErrorText({K::badRequest}), QStringLiteral("Не удалось загрузить устройства."));
  EXPECT_EQ(linkedKeysErrorText({K::unauthorized}), QStringLiteral("Сессия истекла — войдите заново."));

  EXPECT_EQ(tgLoginFailureText(QStringLiteral("network")).title, QStringLiteral("Нет связи с сервером"));
  EXPECT_EQ(tgLoginFailureText(QStringLiteral("unknown")).title, QStringLiteral("Что-то пошло не так"));
  EXPECT_EQ(tgActivatingText(7, std::nullopt), QStringLiteral("Активируем доступ… 7s"));
  // The gateway name goes in as is, so a %2 inside it must survive literally and not be replaced
  // by the seconds count.
  EXPECT_EQ(tgActivatingText(7, ProfileReady{.gatewayName = QStringLiteral("Gate %2")}),
            QStringLiteral("Активируем доступ через Gate %2… 7s"));
}

TEST(AccountLabels, ProfileCheckWantsTheFirstVlessOutboundComplete) {
  const auto vless = [] {
    return nlohmann::ordered_json{
        {"type", "vless"}, {"server", "203.0.113.1"}, {"server_port", 443}, {"uuid", "u"},
        {"tls", {{"server_name", "sni"}, {"reality", {{"public_key", "pk"}, {"short_id", "ab"}}}}}};
  };
  const auto profileWith = [](nlohmann::ordered_json outbounds) {
    return nlohmann::ordered_json{{"outbounds", std::move(outbounds)}};
  };
  // The non-vless direct outbound in front is skipped; the vless outbound after it makes the
  // profile usable.
  EXPECT_TRUE(isUsableProfile(profileWith({{{"type", "direct"}}, vless()})));
  EXPECT_FALSE(isUsableProfile(nlohmann::ordered_json::object()));
  EXPECT_FALSE(isUsableProfile(profileWith({{{"type", "direct"}}})));
  auto noShortId = vless();
  noShortId["tls"]["reality"].erase("short_id");
  // The first vless outbound decides, even with a complete one after it.
  EXPECT_FALSE(isUsableProfile(profileWith({noShortId, vless()})));
  auto textPort = vless();
  // A port given as a string makes the outbound incomplete even though the value is right.
  textPort["server_port"] = "443";
  EXPECT_FALSE(isUsableProfile(profileWith({textPort})));
}

TEST(QrCodeImage, DarkModulesOnWhiteWithTheQuietZone) {
  const auto image = qrCodeImage(QStringLiteral("https://t.me/qor_dev_bot?start=login_abc"));
  ASSERT_TRUE(image.has_value()) << image.error().toStdString();
  const int side = image->width();
  ASSERT_EQ(image->height(), side);
  // Versions grow by four modules from 21.
  const int modules = side - 2 * kQrQuietZoneModules;
  EXPECT_EQ((modules - 21) % 4, 0) << modules;
  const auto dark = [&](int x, int y) { return qGray(image->pixel(x, y)) < 128; };
  // Every pixel in the quiet-zone band on each of the four sides must be light.
  for (int i = 0; i < side; ++i) {
    for (int border = 0; border < kQrQuietZoneModules; ++border) {
      EXPECT_FALSE(dark(i, border) || dark(border, i) || dark(i, side - 1 - border) || dark(side - 1 - border, i));
    }
  }
  // The finder pattern in the top-left corner: a dark ring, a light ring, a dark centre.
  const int q = kQrQuietZoneModules;
  EXPECT_TRUE(dark(q, q));
  EXPECT_TRUE(dark(q + 6, q + 6));
  EXPECT_FALSE(dark(q + 1, q + 1));
  EXPECT_TRUE(dark(q + 3, q + 3));
  EXPECT_FALSE(dark(q + 7, q + 7));

  // 8000 characters is more than the largest QR version can hold, so an error result is expected
  // instead of an image.
  EXPECT_FALSE(qrCodeImage(QString(8000, u'x')).has_value());
}

}  // namespace
}  // namespace qor::client
