/*
 * UI tests of the profile page: a key session's full page, the sign-out dialog, the loading, error
 * and provisioning states, and a Telegram account with no key. The seed replaces the fixture's own
 * with two Telegram users and three keys on the first, so the linked-keys list has a current tile,
 * a gift tile and an expired device-bound tile. Each test signs in first, then calls openWindow,
 * then openProfile, which routes to the page and waits for its view. fault posts backend rules
 * before the page loads or before a retry.
 */
#include <QClipboard>
#include <QGuiApplication>

#include "app/router/app_router.h"
#include "async_test.h"
#include "features/access/access_sheets.h"
#include "ui/message_area.h"
#include "ui_fixture.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::runAsync;

// The profile page over the real window and the dev backend.
class ProfileTest : public testing::UiFixture {
 protected:
  // Every seeded key belongs to the first user; the second is the one signed in by the keyless
  // test.
  static inline const QString kTelegramUser = QStringLiteral("700100200");
  static inline const QString kKeylessUser = QStringLiteral("700100300");

  // The signed-in key shares its account with a gift another user activated and a key another
  // device holds.
  json seed() const override {
    // Unlike the enter-key tests, this seed does not start from UiFixture::seed, so only the users
    // and keys listed here exist.
    const std::string owner = kTelegramUser.toStdString();
    // The second key is a received gift with 21 days left and its activator named; the third is a
    // trial that expired two days ago and is bound to an android device last seen 45 minutes ago.
    return {{"telegram_users", json::array({{{"id", owner}, {"username", "anna_dev"}},
                                            {{"id", kKeylessUser.toStdString()}, {"username", "boris"}}})},
            {"keys", json::array({
                         {{"code", kCode.toStdString()}, {"plan", "monthly"}, {"valid_until", "2030-01-02T10:00:00Z"},
                          {"telegram_user_id", owner}},
                         {{"code", "QOR-TEST-GIFT-KEY6"}, {"plan", "yearly"}, {"valid_days", 21},
                          {"telegram_user_id", owner}, {"link_kind", "gift_received"},
                          {"activator", {{"telegram_user_id", "42"}, {"first_name", "Vera"}}}},
                         {{"code", "QOR-TEST-BUSY-KEY5"}, {"plan", "trial"}, {"valid_days", -2},
                          {"status", "expired"}, {"telegram_user_id", owner},
                          {"bound_device", {{"fingerprint", std::string(64, 'a')}, {"platform", "android"},
                                            {"name", "Pixel 8"}, {"last_seen_minutes_ago", 45}}}},
                     })}};
  }

  QCoro::Task<bool> openProfile() {
    // Navigation goes through the router; the view counts as shown before its cards have loaded.
    root->router().go(QStringLiteral("/profile"));
    co_return co_await ui->waitForShown(QStringLiteral("profileView"));
  }
  // Takes the rule by value and moves it into the admin call.
  QCoro::Task<void> fault(json rule) { co_await backend->admin("POST", QStringLiteral("/faults"), std::move(rule)); }
};

TEST_F(ProfileTest, LoadedPageOfACodeSession) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        EXPECT_TRUE(co_await signInWithCode(kCode));
        EXPECT_TRUE(co_await openWindow());
        EXPECT_TRUE(co_await openProfile());
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("accountSummary")));
        EXPECT_EQ(ui->text(QStringLiteral("profile.title")), QStringLiteral("Доступ"));
        EXPECT_EQ(ui->text(QStringLiteral("accountSummary.status.text")), QStringLiteral("Активен"));
        EXPECT_EQ(ui->text(QStringLiteral("accountSummary.code")), kCode);
        EXPECT_EQ(ui->text(QStringLiteral("accountSummary.plan")), QStringLiteral("Месяц"));
        EXPECT_EQ(ui->text(QStringLiteral("accountSummary.validityLabel")), QStringLiteral("Действует до"));
        EXPECT_EQ(ui->text(QStringLiteral("accountSummary.validUntil")), QStringLiteral("02.01.2030"));
        // Signed in with a code: the warning about reinstalling, no Telegram card.
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("nonTgWarning")));
        EXPECT_FALSE(ui->isShown(QStringLiteral("telegramCard")));

        // Session rows and key tiles arrive after the summary, so each group is waited for before
        // its text is read.
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("sessionsCard.row0.title")));
        EXPECT_EQ(ui->text(QStringLiteral("sessionsCard.row0.title")), QStringLiteral("Windows"));
        EXPECT_EQ(ui->text(QStringLiteral("sessionsCard.row0.subtitle")),
                  QStringLiteral("Windows · был онлайн только что"));

        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("linkedKeys.tile2")));
        // Tiles follow the list order, with the signed-in key first. The gift seeded with 21 days
        // is expected to show 20 left; the trial seeded two days past shows as expired two days
        // ago.
        EXPECT_EQ(ui->text(QStringLiteral("linkedKeys.tile0.title")), kCode);
        EXPECT_EQ(ui->text(QStringLiteral("linkedKeys.tile0.pill.text")), QStringLiteral("Текущий"));
        EXPECT_EQ(ui->text(QStringLiteral("linkedKeys.tile1.subtitle")), QStringLiteral("Год · осталось 20 дней"));
        EXPECT_EQ(ui->text(QStringLiteral("linkedKeys.tile1.activator")), QStringLiteral("Активирован: Vera"));
        EXPECT_EQ(ui->text(QStringLiteral("linkedKeys.tile1.pill.text")), QStringLiteral("Активен"));
        EXPECT_EQ(ui->text(QStringLiteral("linkedKeys.tile2.subtitle")), QStringLiteral("Пробный · истёк 2 дня назад"));
        EXPECT_EQ(ui->text(QStringLiteral("linkedKeys.tile2.device")), QStringLiteral("Pixel 8 · был 45м назад"));
        EXPECT_EQ(ui->text(QStringLiteral("linkedKeys.tile2.pill.text")), QStringLiteral("Истёк"));
        screenshot(QStringLiteral("loaded"));
        // The whole page at once, keys included.
        co_await resize(QSize(1080, 1400));
        screenshot(QStringLiteral("loaded-full"));
        co_await resize(QSize(1080, 760));

        EXPECT_TRUE(ui->click(QStringLiteral("accountSummary.copy")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kCode);
        EXPECT_EQ(root->messages().text(), QStringLiteral("Ключ скопирован"));
        EXPECT_TRUE(ui->click(QStringLiteral("accountSummary.renew")));
        // opener records each URL the app asked to open; the guard keeps back() off an empty list
        // when the check above fails.
        EXPECT_FALSE(opener->opened.empty());
        if (!opener->opened.empty()) {
          // Renewing opens the bot's buy deep link.
          EXPECT_EQ(opener->opened.back(), QUrl(QStringLiteral("tg://resolve?domain=qor_dev_bot&start=buy")));
        }

        // A key's details over the whole window.
        EXPECT_TRUE(ui->click(QStringLiteral("linkedKeys.tile1")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("keyDetailsSheet")));
        EXPECT_EQ(ui->text(QStringLiteral("keyDetails.title")), QStringLiteral("QOR-TEST-GIFT-KEY6"));
        EXPECT_EQ(ui->text(QStringLiteral("keyDetails.pill.text")), QStringLiteral("Активен"));
        EXPECT_TRUE(ui->click(QStringLiteral("keyDetails.copy")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("QOR-TEST-GIFT-KEY6"));
        screenshot(QStringLiteral("key-details"));
        EXPECT_TRUE(ui->click(QStringLiteral("sheet.close")));
        EXPECT_TRUE(co_await ui->waitForHidden(QStringLiteral("keyDetailsSheet")));
      },
      40s);
}

TEST_F(ProfileTest, SignOutAsksFirstAndCancelChangesNothing) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        EXPECT_TRUE(co_await signInWithCode(kCode));
        EXPECT_TRUE(co_await openWindow());
        EXPECT_TRUE(co_await openProfile());
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("accountSummary")));

        EXPECT_TRUE(ui->click(QStringLiteral("profile.signOut")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("signOutDialog")));
        EXPECT_EQ(ui->text(QStringLiteral("signOutDialog.title")), QStringLiteral("Выйти из сессии?"));
        screenshot(QStringLiteral("dialog"));
        // Cancelling must leave the session, the route and the backend untouched, which the three
        // checks below confirm.
        EXPECT_TRUE(ui->click(QStringLiteral("signOutDialog.cancel")));
        EXPECT_TRUE(co_await ui->waitForHidden(QStringLiteral("signOutDialog")));
        EXPECT_TRUE(app->sessionSnapshotProvider().value());
        EXPECT_EQ(root->router().location(), QStringLiteral("/profile"));
        EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/logout")), 0);

        EXPECT_TRUE(ui->click(QStringLiteral("profile.signOut")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("signOutDialog.confirm")));
        EXPECT_TRUE(ui->click(QStringLiteral("signOutDialog.confirm")));
        // Confirming signs out once on the server and sends the router back to its root.
        EXPECT_TRUE(co_await testing::waitUntil([&] { return root->router().location() == u"/"; }));
        EXPECT_FALSE(app->sessionSnapshotProvider().value());
        EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/logout")), 1);
        EXPECT_FALSE(ui->isShown(QStringLiteral("signOutDialog")));
        screenshot(QStringLiteral("signed-out"));
      },
      30s);
}

TEST_F(ProfileTest, LoadingErrorAndProvisioningStates) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        EXPECT_TRUE(co_await signInWithCode(kCode));
        EXPECT_TRUE(co_await openWindow());
        // A 500 delayed by 700 ms keeps the loading indicator up long enough to be checked and
        // screenshotted before the error replaces it.
        const json slowFailure = {{"path", "/me/profile"}, {"status", 500}, {"delay_ms", 700}};
        co_await fault(slowFailure);
        EXPECT_TRUE(co_await openProfile());
        EXPECT_TRUE(ui->isShown(QStringLiteral("profile.loading")));
        screenshot(QStringLiteral("loading"));
        EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("profileError.title"), QStringLiteral("Что-то пошло не так")));
        EXPECT_FALSE(ui->isShown(QStringLiteral("accountSummary")));
        screenshot(QStringLiteral("error"));

        // The server has nothing for this device and provisioning fails: the page says it is
        // preparing the access.
        const json noAssignment = {{"path", "/me/profile"}, {"status", 403}, {"count", 1},
                                   {"body", {{"error", "no_assignment"}, {"reason", "no_assignment"}}}};
        // A 403 carrying no_assignment, limited by count to one answer, sends the page down the
        // provisioning path; because enrolment also fails, the page shows the preparing message
        // instead of the generic error.
        co_await fault(noAssignment);
        const json enrollFails = {{"path", "/me/devices/me/enroll"}, {"status", 500}};
        co_await fault(enrollFails);
        EXPECT_TRUE(ui->click(QStringLiteral("profileError.retry")));
        EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("profileError.title"), QStringLiteral("Готовим доступ")));
        EXPECT_EQ(ui->text(QStringLiteral("profileError.text")),
                  QStringLiteral("Создаём маршрут к шлюзу — это занимает несколько секунд. Нажмите «Повторить»."));
        screenshot(QStringLiteral("provisioning"));

        // This time provisioning works: the device is enrolled and the page loads.
        const int enrolls = backend->countRequests(QStringLiteral("POST /me/devices/me/enroll"));
        co_await fault(noAssignment);
        EXPECT_TRUE(ui->click(QStringLiteral("profileError.retry")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("accountSummary")));
        EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/devices/me/enroll")), enrolls + 1);
      },
      40s);
}

TEST_F(ProfileTest, TelegramAccountWithoutAKey) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        // Signs in through the Telegram login flow rather than a code: start yields an awaiting
        // phase with a token, which the backend's admin route then confirms for the keyless user.
        auto& login = app->telegramLoginControllerProvider();
        co_await login.start();
        const auto* awaiting = std::get_if<TgLoginAwaiting>(&login.phase());
        EXPECT_TRUE(awaiting);
        // Ends the body early when the phase is not awaiting, since there would be no token to
        // confirm.
        if (!awaiting) co_return;
        const json confirm = {{"token", awaiting->token.toStdString()},
                              {"telegram_user_id", kKeylessUser.toStdString()}, {"username", "boris"}};
        co_await backend->admin("POST", QStringLiteral("/telegram/confirm"), confirm);
        // Waiting for the enrolled phase before opening the window makes the page load for a
        // finished login.
        EXPECT_TRUE(co_await testing::waitUntil([&] { return std::holds_alternative<TgLoginEnrolled>(login.phase()); }));

        EXPECT_TRUE(co_await openWindow());
        EXPECT_TRUE(co_await openProfile());
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("noKeyCard")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("linkedKeys.empty")));
        // A Telegram account without a key gets the Telegram card with its username, and none of
        // the key session's summary, warning or sessions.
        EXPECT_EQ(ui->text(QStringLiteral("telegramCard.title")), QStringLiteral("@boris"));
        EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("telegramCard.subtitle"),
                                             QStringLiteral("Ключи восстановятся автоматически")));
        EXPECT_FALSE(ui->isShown(QStringLiteral("accountSummary")));
        EXPECT_FALSE(ui->isShown(QStringLiteral("nonTgWarning")));
        EXPECT_FALSE(ui->isShown(QStringLiteral("sessionsCard")));
        screenshot(QStringLiteral("telegram-only"));

        EXPECT_TRUE(ui->click(QStringLiteral("noKeyCard.enterKey")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("enterKeySheet")));
        // The enter-key sheet opens over the profile through the same sheets object that the
        // enter-key tests drive.
        EXPECT_EQ(root->sheets().open(), AccessSheets::Sheet::EnterKey);
        screenshot(QStringLiteral("enter-key-over-profile"));
        EXPECT_TRUE(ui->click(QStringLiteral("sheet.close")));
        EXPECT_TRUE(co_await ui->waitForHidden(QStringLiteral("enterKeySheet")));
      },
      40s);
}

}  // namespace
}  // namespace qor::client
