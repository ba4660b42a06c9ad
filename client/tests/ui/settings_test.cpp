/*
 * Drives the settings page through the UI fixture and checks four things: kill switch, transport,
 * launch at login and connect at start. The page must show stored values after a restart, write
 * the user's choices back to their stores, and pass kill-switch changes to the agent while
 * connected. Each test runs its body as a coroutine through runAsync. Values written to a store
 * before restart are the ones the page is expected to show. The two agent-backed tests start a
 * fake agent world first, point the VPN overrides at its endpoint and skip the test when it cannot
 * start.
 */
#include "agent_world.h"
#include "app/providers/vpn_providers.h"
#include "app/router/app_router.h"
#include "async_test.h"
#include <QFile>
#include <QTemporaryDir>

#include "core/platform/xdg_autostart_entry.h"
#include "core/storage/startup_settings_store.h"
#include "core/storage/vpn_settings_store.h"
#include "ui_fixture.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;

// Description under the kill switch while it is on; the defaults test expects it before anything
// is changed.
const QString kOnText = QStringLiteral(
    "Если соединение прервётся, интернет будет заблокирован до восстановления — данные не уйдут напрямую.");
// Description while the kill switch is off; both the restored-values test and the connected test
// compare against it right after the switch goes off.
const QString kOffText = QStringLiteral(
    "При обрыве VPN ваши приложения временно выйдут в интернет без защиты. Включите, чтобы такого не было.");

class SettingsTest : public testing::UiFixture {
 protected:
  // Resolves to false without navigating if the window did not open; otherwise routes to /settings
  // and resolves to whether the settingsView item gets shown.
  QCoro::Task<bool> openSettings() {
    // Awaited into a local: GCC 12 mishandles a co_await inside a negated condition here.
    const bool opened = co_await openWindow();
    if (!opened) co_return false;
    root->router().go(QStringLiteral("/settings"));
    co_return co_await ui->waitForShown(QStringLiteral("settingsView"));
  }

  // An item that is not found reads as unchecked, so a missing switch fails the caller's
  // expectation instead of crashing.
  bool checked(const char* name) {
    const QQuickItem* item = ui->find(QLatin1String(name));
    return item && item->property("checked").toBool();
  }

  // Unlike checked, this dereferences the found item directly, so it needs a
  // settings.transport.<row> item to exist.
  bool selected(const char* row) {
    return ui->find(QStringLiteral("settings.transport.") + QLatin1String(row))->property("selected").toBool();
  }

  // Stays empty unless AgentWorld::startIn fills it; only the agent-backed tests use it, and it
  // lives for the whole test.
  std::optional<testing::AgentWorld> world;
};

TEST_F(SettingsTest, ShowsTheStoredValuesAfterARestart) {
  runAsync([&]() -> QCoro::Task<void> {
    // The store is written directly, bypassing the page, so the restart below is what makes the
    // page pick the values up.
    VpnSettingsStore stored(*preferences);
    EXPECT_TRUE(stored.writeKillSwitch(false));
    EXPECT_TRUE(stored.writeTransport(TransportPreference::direct));
    restart(std::nullopt);
    EXPECT_TRUE(co_await openSettings());
    // The transport selection can land after the view is shown, so poll for it before the one-shot
    // checks that follow.
    EXPECT_TRUE(co_await testing::waitUntil([&] { return selected("direct"); }));
    EXPECT_FALSE(selected("reality"));
    EXPECT_FALSE(ui->find(QStringLiteral("settings.killSwitch"))->property("checked").toBool());
    EXPECT_EQ(ui->text(QStringLiteral("settings.killSwitch.description")), kOffText);
    screenshot(QStringLiteral("restored"));
  });
}

// Picking a transport while signed out updates the page and the store, but must not ask the
// backend to switch the session's transport.
TEST_F(SettingsTest, TransportChosenWhileSignedOutIsOnlyStored) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openSettings());
    EXPECT_TRUE(selected("reality"));
    EXPECT_EQ(ui->text(QStringLiteral("settings.killSwitch.description")), kOnText);
    screenshot(QStringLiteral("defaults"));

    EXPECT_TRUE(ui->click(QStringLiteral("settings.transport.direct")));
    EXPECT_TRUE(co_await testing::waitUntil([&] { return selected("direct"); }));
    EXPECT_EQ(VpnSettingsStore(*preferences).readTransport(), TransportPreference::direct);
    // Gives a late request 100 ms to reach the fake backend before counting, so a delayed POST
    // would still be caught.
    co_await testing::settle(100ms);
    EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/session/switch-transport")), 0);
    screenshot(QStringLiteral("direct"));
  });
}

TEST_F(SettingsTest, KillSwitchOffWhileConnectedDisengagesAtOnce) {
  if (!testing::AgentWorld::startIn(world)) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  // Set before the signed-in restart so the app's VPN controller talks to the fake agent.
  vpnOverrides.agentEndpoint = world->endpoint();
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    EXPECT_TRUE(co_await openWindow());
    auto& vpn = app->vpn().vpnControllerProvider();
    co_await vpn.connect();
    EXPECT_TRUE(std::holds_alternative<VpnConnected>(vpn.state()));
    // With the kill switch at its default on, the agent reports it engaged once connected; this is
    // the state the click must undo.
    EXPECT_EQ(world->state().value("kill_switch_engaged", false), true);

    root->router().go(QStringLiteral("/settings"));
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("settingsView")));
    EXPECT_TRUE(ui->click(QStringLiteral("settings.killSwitch")));
    // The page follows the setting at once; the agent is told right after.
    EXPECT_EQ(ui->text(QStringLiteral("settings.killSwitch.description")), kOffText);
    // A default of true makes a missing key count as still engaged, so the wait only passes on an
    // explicit false; it allows up to 10 s.
    EXPECT_TRUE(co_await testing::waitUntil(
        [&] { return world->state().value("kill_switch_engaged", true) == false; }, 10s));
    screenshot(QStringLiteral("kill-switch-off"));
    // Disconnect so no tunnel is left up when the test ends.
    co_await vpn.disconnect();
  });
}

TEST_F(SettingsTest, StartupSwitchesSurviveARestartAndTheLoginEntryFollowsItsSwitch) {
  QTemporaryDir config;
  // Launch at login is backed by an autostart entry under a temporary config directory, so the
  // file can be inspected and is removed with the directory.
  desktopOverrides.loginItem = std::make_shared<XdgAutostartEntry>(config.path());
  // The space in the program path checks that the Exec line quotes it.
  desktopOverrides.program = QStringLiteral("/opt/QOR VPN/qor_client");
  const QString entry = config.filePath(QStringLiteral("autostart/qor-client.desktop"));
  // Reads the entry, or gives empty text when it cannot be opened, so a missing file fails the
  // contains check instead of erroring.
  const auto entryText = [&] {
    QFile file(entry);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  // Restarted only after the overrides are set, so the app is rebuilt with the temporary entry and
  // program path.
  restart(std::nullopt);
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openSettings());
    EXPECT_FALSE(checked("settings.connectAtStart"));
    EXPECT_FALSE(checked("settings.launchAtLogin"));
    EXPECT_TRUE(ui->click(QStringLiteral("settings.connectAtStart")));
    EXPECT_TRUE(ui->click(QStringLiteral("settings.launchAtLogin")));
    EXPECT_TRUE(co_await testing::waitUntil(
        [&] { return checked("settings.connectAtStart") && checked("settings.launchAtLogin"); }));
    // Expects the quoted program path followed by --hidden on its own Exec line; on failure the
    // whole file is printed.
    EXPECT_TRUE(entryText().contains(QStringLiteral("\nExec=\"/opt/QOR VPN/qor_client\" --hidden\n"))) << entryText().toStdString();
    screenshot(QStringLiteral("startup-on"));

    closeWindow();
    // Both switches must come back on after a restart, which shows they were stored and not just
    // held by the page.
    restart(std::nullopt);
    EXPECT_TRUE(co_await openSettings());
    EXPECT_TRUE(co_await testing::waitUntil(
        [&] { return checked("settings.connectAtStart") && checked("settings.launchAtLogin"); }));

    // Turning only launch at login off must delete the entry file and clear the stored flag, while
    // connect at start stays on.
    EXPECT_TRUE(ui->click(QStringLiteral("settings.launchAtLogin")));
    EXPECT_TRUE(co_await testing::waitUntil([&] { return !checked("settings.launchAtLogin"); }));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(checked("settings.connectAtStart"));
    EXPECT_FALSE(StartupSettingsStore(*preferences).readLaunchAtLogin());
    screenshot(QStringLiteral("login-off"));
  });
}

TEST_F(SettingsTest, ConnectAtStartConnectsOnceTheRestoredSessionIsValid) {
  if (!testing::AgentWorld::startIn(world)) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  vpnOverrides.agentEndpoint = world->endpoint();
  runAsync([&]() -> QCoro::Task<void> {
    // Written before the signed-in restart so the flag is already stored when the restored session
    // becomes valid.
    EXPECT_TRUE(StartupSettingsStore(*preferences).writeConnectAtStart(true));
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    EXPECT_TRUE(co_await openWindow());
    // Connecting starts by itself, so the hero title is polled for up to 30 s before the agent's
    // own state is checked.
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Подключено"), 30s));
    EXPECT_EQ(world->state().value("state", ""), "connected");
    screenshot(QStringLiteral("connected-at-start"));
    co_await app->vpn().vpnControllerProvider().disconnect();
  });
}

}  // namespace
}  // namespace qor::client
