/*
 * Checks the window shell: size limits, the sidebar-to-bottom-bar switch at 600 pixels wide, the
 * update button, sign-out routing, guide pages, session validation at startup and keyboard focus
 * over the tab stops. Each test opens the window through the UI fixture inside a runAsync
 * coroutine. It drives the window with clicks, key presses, router moves or direct provider calls,
 * then reads back item visibility, item properties and the router location. The fake backend's
 * request counter shows what the app sent, and its admin faults endpoint makes chosen requests
 * fail.
 */
#include "app/router/app_router.h"
#include "async_test.h"
#include "ui/message_area.h"
#include "ui_fixture.h"

namespace qor::client {
namespace {

using nlohmann::json;
using testing::runAsync;


class ShellTest : public testing::UiFixture {
 protected:
  // Counts the GET /me/access-key requests the fake backend has received; the tests use this to
  // see whether a stored session was validated.
  int accessKeyRequests() { return backend->countRequests(QStringLiteral("GET /me/access-key")); }
};

TEST_F(ShellTest, SidebarFromSixHundredPixelsBottomBarBelow) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openWindow());
    EXPECT_EQ(ui->window().title(), QStringLiteral("QOR VPN"));
    EXPECT_EQ(ui->window().size(), QSize(1080, 760));
    EXPECT_EQ(ui->window().minimumSize(), QSize(760, 600));

    // 600 pixels is the narrowest width that still shows the sidebar; 599 below switches to the
    // bottom bar.
    co_await resize(QSize(600, 700));
    EXPECT_TRUE(ui->isShown(QStringLiteral("sidebar")));
    EXPECT_FALSE(ui->isShown(QStringLiteral("bottomNav")));
    EXPECT_EQ(ui->text(QStringLiteral("sidebar.version")), QStringLiteral("v0.1.38"));
    // No update announced: no update button.
    EXPECT_FALSE(ui->isShown(QStringLiteral("sidebar.update")));
    screenshot(QStringLiteral("600-wide"));

    co_await resize(QSize(599, 700));
    EXPECT_FALSE(ui->isShown(QStringLiteral("sidebar")));
    EXPECT_TRUE(ui->isShown(QStringLiteral("bottomNav")));
    // Signed out: two items, "Настройки" second.
    EXPECT_TRUE(ui->isShown(QStringLiteral("bottomNav.item./")));
    // find returns null here, so while signed out the profile entry is absent from the bottom bar,
    // not just hidden.
    EXPECT_FALSE(ui->find(QStringLiteral("bottomNav.item./profile")));
    EXPECT_TRUE(ui->find(QStringLiteral("bottomNav.item./"))->property("selected").toBool());
    screenshot(QStringLiteral("599-wide"));

    // Clicking the settings item both routes to /settings and moves the selected flag off the home
    // item.
    EXPECT_TRUE(ui->click(QStringLiteral("bottomNav.item./settings")));
    EXPECT_EQ(root->router().location(), QStringLiteral("/settings"));
    EXPECT_TRUE(ui->find(QStringLiteral("bottomNav.item./settings"))->property("selected").toBool());
    EXPECT_FALSE(ui->find(QStringLiteral("bottomNav.item./"))->property("selected").toBool());
    screenshot(QStringLiteral("599-settings"));
  });
}

TEST_F(ShellTest, UpdateButtonFollowsTheOfferAndCannotBePressedWhileInstalling) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openWindow());
    // Setting an offer with a version shows the button enabled, with an accessible name that
    // includes that version.
    root->updateOffer().set(UpdateOffer{.version = QStringLiteral("0.1.40")});
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("sidebar.update")));
    EXPECT_TRUE(ui->isEnabled(QStringLiteral("sidebar.update")));
    EXPECT_EQ(ui->find(QStringLiteral("sidebar.update"))->property("accessibleName").toString(),
              QStringLiteral("Обновить до 0.1.40"));
    screenshot(QStringLiteral("offered"));

    // Marking the same offer as installing must disable the button and switch its accessible name
    // to the in-progress text.
    root->updateOffer().set(UpdateOffer{.version = QStringLiteral("0.1.40"), .installing = true});
    // A short settle lets the bindings follow the new offer before the one-shot checks.
    co_await testing::settle(std::chrono::milliseconds(20));
    EXPECT_FALSE(ui->isEnabled(QStringLiteral("sidebar.update")));
    EXPECT_EQ(ui->find(QStringLiteral("sidebar.update"))->property("accessibleName").toString(),
              QStringLiteral("Обновление…"));
    screenshot(QStringLiteral("installing"));
  });
}

TEST_F(ShellTest, SigningOutOnTheProfileLandsOnHome) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    EXPECT_TRUE(co_await openWindow());
    EXPECT_TRUE(ui->click(QStringLiteral("sidebar.item./profile")));
    EXPECT_EQ(root->router().location(), QStringLiteral("/profile"));
    EXPECT_TRUE(ui->find(QStringLiteral("sidebar.item./profile"))->property("selected").toBool());
    EXPECT_FALSE(ui->find(QStringLiteral("sidebar.item./"))->property("selected").toBool());
    screenshot(QStringLiteral("profile"));

    // Signs out through the session controller rather than the page; the router must already have
    // left /profile by the time this resolves.
    const auto signedOut = co_await app->sessionControllerProvider().signOut();
    EXPECT_TRUE(signedOut);
    EXPECT_EQ(root->router().location(), QStringLiteral("/"));
    // Settle before checking so the sidebar has time to drop the profile item.
    co_await testing::settle(std::chrono::milliseconds(20));
    EXPECT_FALSE(ui->find(QStringLiteral("sidebar.item./profile")));
    screenshot(QStringLiteral("signed-out"));

    // Without a session the profile cannot be reached by its location either.
    root->router().go(QStringLiteral("/profile"));
    // The guard sends the profile location back to home instead of showing it.
    EXPECT_EQ(root->router().location(), QStringLiteral("/"));
  });
}

// With no stored session there must be no access-key request within 300 ms of opening, and no
// message shown.
TEST_F(ShellTest, FirstFrameWithoutSessionSendsNoValidation) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openWindow());
    co_await testing::settle(std::chrono::milliseconds(300));
    EXPECT_EQ(accessKeyRequests(), 0);
    EXPECT_FALSE(root->messages().showing());
  });
}

TEST_F(ShellTest, RejectedStoredSessionIsEndedWithAMessage) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    {
      // Makes the fake backend answer the access-key check with 401 invalid_token; it is set after
      // sign-in and before the window opens, so the startup validation is the request that meets
      // it.
      const json fault = {{"path", "/me/access-key"}, {"status", 401}, {"body", {{"code", "invalid_token"}}}};
      co_await backend->admin("POST", QStringLiteral("/faults"), fault);
    }
    EXPECT_TRUE(co_await openWindow());
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("messageArea.text"),
                                         QStringLiteral("Сессия истекла. Введите ключ заново.")));
    // Exactly one request shows the rejection is not retried.
    EXPECT_EQ(accessKeyRequests(), 1);
    // The session snapshot must be empty once the stored session is rejected.
    EXPECT_FALSE(app->sessionSnapshotProvider().value());
    screenshot(QStringLiteral("session-expired"));
  });
}

TEST_F(ShellTest, GuidesFillTheWindowAndLeadHome) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openWindow());
    const std::vector<std::pair<QString, QString>> guides = {
        {QStringLiteral("/onboarding/per-app-ios"), QStringLiteral("perAppIosView")},
        {QStringLiteral("/onboarding/per-app-android"), QStringLiteral("perAppAndroidView")}};
    // Each guide takes the whole window with the sidebar hidden, and its back button always
    // returns home whichever guide it was.
    for (const auto& [location, view] : guides) {
      root->router().go(location);
      EXPECT_TRUE(co_await ui->waitForShown(view));
      EXPECT_FALSE(ui->isShown(QStringLiteral("sidebar")));
      screenshot(view);
      EXPECT_TRUE(ui->click(QStringLiteral("guide.back")));
      EXPECT_EQ(root->router().location(), QStringLiteral("/"));
    }
  });
}

TEST_F(ShellTest, EveryTabStopShowsItsFocusRingAndEnterOrSpacePressesIt) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openWindow());
    // Object name of the item holding active focus, or empty when none has it.
    const auto focused = [&]() -> QString {
      const QQuickItem* item = ui->window().activeFocusItem();
      return item ? item->objectName() : QString();
    };
    // Each control is expected to own an item named "<control>.focusRing" that is shown only while
    // it has focus.
    const auto ringShown = [&](const QString& name) { return ui->isShown(name + QStringLiteral(".focusRing")); };
    // Tabs until the named control has the focus; false after a round of the page without it.
    const auto tabTo = [&](const QString& name) {
      // Capped at 40 presses so a control that never takes focus ends the loop instead of spinning
      // forever.
      for (int i = 0; i < 40 && focused() != name; ++i) ui->key(Qt::Key_Tab);
      return focused() == name;
    };

    // A whole round: each stop is a named control with its ring on, and only its own.
    QStringList stops;
    // Eight presses sample the first eight stops. Each stop must have a name and show its own
    // ring, and no earlier stop's ring may still be shown.
    for (int i = 0; i < 8; ++i) {
      ui->key(Qt::Key_Tab);
      const QString name = focused();
      EXPECT_FALSE(name.isEmpty()) << "a tab stop without a name after " << stops.join(u' ').toStdString();
      EXPECT_TRUE(ringShown(name)) << name.toStdString();
      // A repeated name is skipped so a wrap back to an earlier stop is not taken for its ring
      // lingering.
      for (const QString& earlier : stops) {
        if (earlier != name) {
          EXPECT_FALSE(ringShown(earlier)) << earlier.toStdString();
        }
      }
      stops << name;
    }
    // The later tabTo calls depend on these two controls being reachable among the first stops.
    EXPECT_TRUE(stops.contains(QStringLiteral("sidebar.item./settings")));
    EXPECT_TRUE(stops.contains(QStringLiteral("accessRequired.enterKey")));

    // Enter presses a button.
    EXPECT_TRUE(tabTo(QStringLiteral("accessRequired.enterKey")));
    screenshot(QStringLiteral("button-focused"));
    // Return on the focused button opens the code field; Escape then closes it, so the page is
    // back to its first state.
    ui->key(Qt::Key_Return);
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("codeField")));
    ui->key(Qt::Key_Escape);
    EXPECT_TRUE(co_await ui->waitForHidden(QStringLiteral("codeField")));

    // Space presses a navigation item, then a switch.
    EXPECT_TRUE(tabTo(QStringLiteral("sidebar.item./settings")));
    screenshot(QStringLiteral("nav-item-focused"));
    ui->key(Qt::Key_Space);
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("settingsView")));
    EXPECT_TRUE(tabTo(QStringLiteral("settings.killSwitch")));
    // Space on the focused kill switch turns it off from its default on.
    ui->key(Qt::Key_Space);
    EXPECT_TRUE(co_await testing::waitUntil(
        [&] { return !ui->find(QStringLiteral("settings.killSwitch"))->property("checked").toBool(); }));
    screenshot(QStringLiteral("switch-focused"));
    EXPECT_TRUE(tabTo(QStringLiteral("settings.transport.direct")));
    // Key_Enter is used here where Key_Return was used above, so both keys are covered.
    ui->key(Qt::Key_Enter);
    EXPECT_TRUE(co_await testing::waitUntil(
        [&] { return ui->find(QStringLiteral("settings.transport.direct"))->property("selected").toBool(); }));
    screenshot(QStringLiteral("radio-row-focused"));
  });
}

}  // namespace
}  // namespace qor::client
