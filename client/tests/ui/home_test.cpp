/*
 * UI tests of the home page: each test puts the app into one access or tunnel state, then checks
 * the hero, panels, buttons and messages the window shows for it, with a screenshot of each
 * layout. Access states come from the session and binding providers; tests set them directly and
 * allow a short settle before the widgets are read. Tunnel states come from the VPN controller,
 * driven through the buttons or called directly. Tests that need a tunnel first call startAgent,
 * which runs the real agent with the fake tunnel program in an AgentWorld and points the app's
 * agent endpoint at it; when those programs are missing the test is skipped. Faults posted through
 * the backend's admin route make answers slow or failing.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <fstream>

#include "agent_world.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "ui/message_area.h"
#include "ui_fixture.h"
#include "vpn_state_name.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::runAsync;

class HomeTest : public testing::UiFixture {
 protected:
  // The real agent with the fake tunnel program, for the connect path.
  bool startAgent() {
    // startIn fills the optional world only when it succeeds; on failure the endpoint override is
    // left alone and the caller skips the test.
    if (!testing::AgentWorld::startIn(world)) return false;
    vpnOverrides.agentEndpoint = world->endpoint();
    return true;
  }

  // Replaces the whole binding, so fields left out of the initialiser take their defaults; callers
  // then settle for 20 ms so the page has redrawn before it is read.
  void setBinding(AccessBinding binding) { app->accessBindingProvider().set(std::move(binding)); }
  QString heroTitle() { return ui->text(QStringLiteral("hero.title")); }

  // Signed in with a stored session, the window open and the key's card on it.
  QCoro::Task<void> signedInOnTheKeyCard() {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    EXPECT_TRUE(co_await openWindow());
    // Waiting for the key card, not only the window, means validation has already written the
    // binding, so a binding the test sets later is not overwritten by it.
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("keyCard")));
  }

  // As above, with the tunnel connected through the controller.
  QCoro::Task<void> connectedOnHome() {
    co_await signedInOnTheKeyCard();
    auto& vpn = app->vpn().vpnControllerProvider();
    // Connects through the controller rather than the button, so only the resulting connected
    // state is checked here, not the connecting layout.
    co_await vpn.connect();
    EXPECT_TRUE(std::holds_alternative<VpnConnected>(vpn.state()));
  }

  // Stays empty until startAgent succeeds; only tests that called it read the agent's state
  // through it.
  std::optional<testing::AgentWorld> world;
};

TEST_F(HomeTest, LayoutsWithoutAUsableKey) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openWindow());
    // No session: the no-key layout with both ways in.
    EXPECT_EQ(heroTitle(), QStringLiteral("Отключено"));
    EXPECT_EQ(ui->text(QStringLiteral("hero.subtitle")), QStringLiteral("Вы не подключены к VPN"));
    EXPECT_EQ(ui->text(QStringLiteral("hero.pill.text")), QStringLiteral("Отключено"));
    EXPECT_FALSE(ui->isEnabled(QStringLiteral("hero.connect")));
    EXPECT_EQ(ui->text(QStringLiteral("accessRequired.text")), QStringLiteral("Требуется доступ"));
    EXPECT_TRUE(ui->isShown(QStringLiteral("accessRequired.telegramLogin")));
    EXPECT_EQ(ui->text(QStringLiteral("homeFooter.title")), QStringLiteral("Что дальше?"));
    screenshot(QStringLiteral("no-key"));

    // A Telegram session waiting for its key is offered only the key.
    app->sessionSnapshotProvider().set(PersistedSession{.token = QStringLiteral("t"),
                                                        .telegramUserId = QStringLiteral("700100200")});
    co_await testing::settle(20ms);
    EXPECT_EQ(ui->text(QStringLiteral("accessRequired.text")),
              QStringLiteral("Купите доступ в боте — ключ подтянется автоматически"));
    EXPECT_FALSE(ui->isShown(QStringLiteral("accessRequired.telegramLogin")));
    EXPECT_EQ(ui->text(QStringLiteral("homeFooter.title")), QStringLiteral("Ждём ключ"));
    screenshot(QStringLiteral("telegram-waiting"));

    // Inactive, expired and revoked keys.
    setBinding(AccessBinding{.status = AccessBindingStatus::inactive});
    co_await testing::settle(20ms);
    EXPECT_EQ(heroTitle(), QStringLiteral("Доступ не активен"));
    EXPECT_EQ(ui->text(QStringLiteral("hero.pill.text")), QStringLiteral("Доступ не активен"));
    EXPECT_TRUE(ui->isShown(QStringLiteral("inactiveAccess.renew")));
    EXPECT_FALSE(ui->isShown(QStringLiteral("expiredPanel")));
    screenshot(QStringLiteral("inactive"));

    // The panel shows the stored UTC instant in MSK, three hours later, so 21:07 UTC appears as
    // 00:07 on the following day.
    setBinding(AccessBinding{.status = AccessBindingStatus::expired,
                             .validUntil = QDateTime::fromString(QStringLiteral("2025-05-04T21:07:00Z"), Qt::ISODate)});
    co_await testing::settle(20ms);
    EXPECT_TRUE(ui->isShown(QStringLiteral("expiredPanel")));
    EXPECT_EQ(ui->text(QStringLiteral("expiredPanel.time")), QStringLiteral("5 мая 00:07, MSK"));
    screenshot(QStringLiteral("expired"));

    setBinding(AccessBinding{.status = AccessBindingStatus::revoked});
    co_await testing::settle(20ms);
    // A revoked key falls back to the same access-required layout as having no key, not to the
    // inactive one.
    EXPECT_TRUE(ui->isShown(QStringLiteral("accessRequired")));
    EXPECT_FALSE(ui->isShown(QStringLiteral("inactiveAccess")));
  });
}

TEST_F(HomeTest, TelegramThatCannotBeOpenedIsReported) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    // Makes the fixture's URL opener report failure, so the inactive layout's bot button takes its
    // failure path.
    opener->opens = false;
    EXPECT_TRUE(co_await openWindow());
    // Once validation has filled in the key, the key stops being active.
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("keyCard")));
    setBinding(AccessBinding{.status = AccessBindingStatus::inactive});
    co_await testing::settle(20ms);
    EXPECT_TRUE(ui->click(QStringLiteral("inactive.openBot")));
    EXPECT_EQ(ui->text(QStringLiteral("messageArea.text")), QStringLiteral("Не удалось открыть Telegram"));
    // The failure message is posted with a 4 s duration.
    EXPECT_EQ(root->messages().current()->duration, 4s);
    screenshot(QStringLiteral("telegram-failed"));

    // "Сменить аккаунт" signs out, telling the server.
    EXPECT_TRUE(ui->click(QStringLiteral("inactive.switchAccount")));
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("accessRequired")));
    EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/logout")), 1);
  });
}

TEST_F(HomeTest, StoredSessionShowsTheActiveLayoutAtOnceAndTheKeyAfterValidation) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    {
      // Delays the key-details answer by 800 ms, long enough to read the first frame before
      // validation fills in the key; the braces keep the rule local.
      const json slow = {{"path", "/me/access-key"}, {"delay_ms", 800}};
      co_await backend->admin("POST", QStringLiteral("/faults"), slow);
    }
    EXPECT_TRUE(co_await openWindow());
    // First frame: signed in, but no details yet, so no key card.
    EXPECT_EQ(heroTitle(), QStringLiteral("Доступ оформлен"));
    EXPECT_EQ(ui->text(QStringLiteral("hero.subtitle")), QStringLiteral("Готов к подключению"));
    EXPECT_TRUE(ui->isShown(QStringLiteral("active.connect")));
    EXPECT_FALSE(ui->isShown(QStringLiteral("keyCard")));
    screenshot(QStringLiteral("first-frame"));

    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("keyCard")));
    EXPECT_EQ(ui->text(QStringLiteral("keyCard.code")), kCode);
    EXPECT_EQ(ui->text(QStringLiteral("keyCard.expiry")), QStringLiteral("осталось 29д"));
    screenshot(QStringLiteral("validated"));

    // Clicking the card copies the code and confirms it with a message.
    EXPECT_TRUE(ui->click(QStringLiteral("keyCard")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kCode);
    EXPECT_EQ(ui->text(QStringLiteral("messageArea.text")), QStringLiteral("Код скопирован"));
    screenshot(QStringLiteral("code-copied"));
  });
}

TEST_F(HomeTest, ConnectAndDisconnectFromTheHomeButton) {
  // Checked before runAsync so that a missing agent skips the test instead of failing inside the
  // coroutine.
  if (!startAgent()) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  runAsync([&]() -> QCoro::Task<void> {
    co_await signedInOnTheKeyCard();

    EXPECT_TRUE(ui->click(QStringLiteral("active.connect")));
    // Read right after the click with no await between, so the click itself must switch to the
    // connecting layout.
    EXPECT_EQ(heroTitle(), QStringLiteral("Подключаемся…"));
    EXPECT_EQ(ui->text(QStringLiteral("busyRow.text")), QStringLiteral("Подключаемся…"));
    screenshot(QStringLiteral("connecting"));
    // The real agent and tunnel program take time to come up, hence the 30 s limit.
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Подключено"), 30s));
    EXPECT_EQ(ui->text(QStringLiteral("hero.subtitle")), QStringLiteral("sing-box запущен, system-proxy активен"));
    EXPECT_EQ(ui->text(QStringLiteral("hero.pill.text")), QStringLiteral("Подключено"));
    // The agent world's own state report confirms the tunnel, not only the label.
    EXPECT_EQ(world->state().value("state", ""), "connected");
    screenshot(QStringLiteral("connected"));

    EXPECT_TRUE(ui->click(QStringLiteral("active.disconnect")));
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Доступ оформлен"), 30s));
    EXPECT_TRUE(ui->isShown(QStringLiteral("active.connect")));
    // Only "not connected" is required here, not one particular state.
    EXPECT_NE(world->state().value("state", ""), "connected");
    screenshot(QStringLiteral("disconnected"));
  });
}

TEST_F(HomeTest, EveryLayoutOffersToDisconnectWhileTheTunnelRuns) {
  if (!startAgent()) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  runAsync([&]() -> QCoro::Task<void> {
    co_await connectedOnHome();
    auto& vpn = app->vpn().vpnControllerProvider();

    // The key's state changes under a running tunnel (expired or revoked by the service).
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-1);
    // Each entry pairs a binding with the button expected to stop the tunnel and a screenshot
    // name; only the active layout keeps its own disconnect button, and the others show the shared
    // home.disconnect.
    const struct {
      AccessBinding binding;
      const char* button;
      const char* picture;
    } layouts[] = {
        {AccessBinding{.status = AccessBindingStatus::active}, "active.disconnect", "active"},
        {AccessBinding{.status = AccessBindingStatus::inactive}, "home.disconnect", "inactive"},
        {AccessBinding{.status = AccessBindingStatus::expired, .validUntil = past}, "home.disconnect", "expired"},
        {AccessBinding{.status = AccessBindingStatus::revoked}, "home.disconnect", "revoked"},
        {AccessBinding{.status = AccessBindingStatus::unbound}, "home.disconnect", "no-key"},
    };
    // The entries run in order and the unbound one comes last, so after the loop the no-key layout
    // is on screen with home.disconnect.
    for (const auto& layout : layouts) {
      setBinding(layout.binding);
      co_await testing::settle(20ms);
      EXPECT_TRUE(ui->isShown(QLatin1String(layout.button))) << layout.picture;
      EXPECT_EQ(ui->text(QLatin1String(layout.button)), QStringLiteral("Отключить")) << layout.picture;
      // The hero's disabled connect button would contradict the running tunnel.
      EXPECT_FALSE(ui->isShown(QStringLiteral("hero.connect"))) << layout.picture;
      screenshot(QLatin1String(layout.picture));
    }

    // The last layout's button takes the tunnel down, and goes with it.
    EXPECT_TRUE(ui->click(QStringLiteral("home.disconnect")));
    // The controller's idle state, not the label, marks the tunnel as down; 30 s covers the real
    // agent stopping.
    EXPECT_TRUE(co_await testing::waitUntil([&] { return std::holds_alternative<VpnIdle>(vpn.state()); }, 30s));
    EXPECT_NE(world->state().value("state", ""), "connected");
    EXPECT_FALSE(ui->isShown(QStringLiteral("home.disconnect")));
    // With the tunnel gone, the hero's connect button returns in place of the disconnect.
    EXPECT_TRUE(ui->isShown(QStringLiteral("hero.connect")));
  });
}

TEST_F(HomeTest, SwitchingAccountsTakesTheTunnelDownBeforeSigningOut) {
  if (!startAgent()) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  runAsync([&]() -> QCoro::Task<void> {
    co_await connectedOnHome();
    auto& vpn = app->vpn().vpnControllerProvider();

    // What the tunnel was doing when the session went.
    QStringList atSignOut;
    // Each time the session provider becomes empty, the handler records the tunnel's state name at
    // that moment. A single "idle" entry means the session was cleared once and the tunnel was
    // already idle by then. root is the context object, so the handler goes with it.
    QObject::connect(&app->sessionSnapshotProvider(), &ObservableSignals::changed, root.get(), [&] {
      if (!app->sessionSnapshotProvider().value()) atSignOut << testing::stateName(vpn.state());
    });
    setBinding(AccessBinding{.status = AccessBindingStatus::inactive});
    co_await testing::settle(20ms);
    EXPECT_TRUE(ui->click(QStringLiteral("inactive.switchAccount")));
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("accessRequired"), 30s));
    EXPECT_EQ(atSignOut, QStringList{QStringLiteral("idle")});
    EXPECT_NE(world->state().value("state", ""), "connected");
    EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/logout")), 1);
  });
}

// A tunnel that passes nothing: the card says so, then counts down to the next reconnect; the way
// to stop is on offer all along, and the card turns back once traffic passes.
TEST_F(HomeTest, NoTrafficAndRecoveryShowOnTheCardWithTheDisconnectAtHand) {
  if (!startAgent()) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  // Short health timings, installed before the body runs, reach the no-traffic layout within
  // seconds: a failed check is retried after 100 ms, and three failures mean no traffic.
  VpnTiming timing;
  timing.health = {.idleInterval = 300ms, .failedRecheck = 100ms, .failuresForNoTraffic = 3, .requestLimit = 2s};
  // First and largest delay are both 3 s with a 1 s tick, so the reconnect countdown passes
  // through the 2 s value the test waits for.
  timing.recovery = {.firstDelay = 3s, .maxDelay = 3s, .tick = 1s};
  vpnOverrides.vpnTiming = timing;
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    EXPECT_TRUE(co_await openWindow());
    co_await app->vpn().vpnControllerProvider().connect();
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Подключено")));

    // A persistent 503 on the health route makes every check fail until the rule is deleted below.
    const json dead{{"path", "/health"}, {"persistent", true}, {"status", 503}};
    co_await backend->admin("POST", QStringLiteral("/faults"), dead);
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Нет трафика"), 5s));
    EXPECT_EQ(ui->text(QStringLiteral("hero.subtitle")),
              QStringLiteral("Туннель не пропускает трафик. Восстанавливаем соединение…"));
    EXPECT_TRUE(ui->isShown(QStringLiteral("active.disconnect")));
    // Neither "Подключено" nor "Отключено": the tunnel is up and is being brought back.
    EXPECT_EQ(ui->text(QStringLiteral("hero.pill.text")), QStringLiteral("Восстановление"));
    screenshot(QStringLiteral("no-traffic"));

    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.subtitle"), QStringLiteral("Повтор через 2 с"), 10s));
    EXPECT_EQ(heroTitle(), QStringLiteral("Восстанавливаем соединение…"));
    EXPECT_TRUE(ui->isShown(QStringLiteral("active.disconnect")));
    screenshot(QStringLiteral("recovering"));

    const json lift{{"path", "/health"}};
    // Deleting the rule by its path lets health checks pass again, which brings the card back to
    // connected.
    co_await backend->admin("DELETE", QStringLiteral("/faults"), lift);
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Подключено"), 15s));
    EXPECT_TRUE(ui->click(QStringLiteral("active.disconnect")));
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Доступ оформлен"), 30s));
  }, 60s);
}

TEST_F(HomeTest, TheConnectedCardShowsUptimeAndTrafficWhileTheWindowIsOnScreen) {
  if (!startAgent()) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  runAsync([&]() -> QCoro::Task<void> {
    co_await signedInOnTheKeyCard();
    EXPECT_TRUE(ui->click(QStringLiteral("active.connect")));
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Подключено"), 30s));
    // The fake tunnel program makes no interface, so the agent cannot read its counters: no row.
    co_await testing::settle(1500ms);
    EXPECT_FALSE(ui->isShown(QStringLiteral("connectionStats")));

    // Loopback stands in for the tunnel's interface in the configuration the agent runs.
    json config = json::parse(std::ifstream(world->tunnelConfigFile()));
    config["inbounds"][0]["interface_name"] = "lo";
    std::ofstream(world->tunnelConfigFile()) << config.dump(2);
    EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("connectionStats"), 3s));
    // Uptime must be under a minute, since the tunnel has only just come up.
    const QRegularExpression uptime(QStringLiteral("^В сети 00:00:\\d\\d$"));
    // Both directions on one line, two spaces apart, each a whole number or one decimal followed
    // by a byte unit.
    const QRegularExpression traffic(QStringLiteral("^↑ \\d+(\\.\\d)? (Б|КБ|МБ|ГБ)  ↓ \\d+(\\.\\d)? (Б|КБ|МБ|ГБ)$"));
    EXPECT_TRUE(uptime.match(ui->text(QStringLiteral("connectionStats.uptime"))).hasMatch())
        << ui->text(QStringLiteral("connectionStats.uptime")).toStdString();
    EXPECT_TRUE(traffic.match(ui->text(QStringLiteral("connectionStats.traffic"))).hasMatch())
        << ui->text(QStringLiteral("connectionStats.traffic")).toStdString();
    screenshot(QStringLiteral("connected-stats"));

    // Hidden in the tray, the window asks for nothing; shown again, it asks at once.
    ConnectionStatsPoller& poller = app->vpn().connectionStatsPollerProvider();
    // Polling follows the window's visibility at once: hiding stops it and showing starts it, with
    // no await in between.
    EXPECT_TRUE(poller.isPolling());
    root->window()->hide();
    EXPECT_FALSE(poller.isPolling());
    root->window()->show();
    EXPECT_TRUE(poller.isPolling());

    EXPECT_TRUE(ui->click(QStringLiteral("active.disconnect")));
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Доступ оформлен"), 30s));
    EXPECT_FALSE(ui->isShown(QStringLiteral("connectionStats")));
    // After disconnecting, the stats row goes away and polling stops even though the window is
    // shown.
    EXPECT_FALSE(poller.isPolling());
  });
}

TEST_F(HomeTest, ClosingTheWindowTakesTheTunnelDownBeforeTheAppEnds) {
  if (!startAgent()) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    EXPECT_TRUE(co_await openWindow());
    co_await app->vpn().vpnControllerProvider().connect();
    EXPECT_EQ(world->state().value("state", ""), "connected");

    // Closing the window makes the app request exit. exitRequests, counted by the fixture,
    // reaching 1 and the agent no longer being connected show that the tunnel was taken down on
    // the way out.
    root->window()->close();
    EXPECT_TRUE(co_await testing::waitUntil([&] { return exitRequests == 1; }, 30s));
    EXPECT_NE(world->state().value("state", ""), "connected");
  });
}

TEST_F(HomeTest, ConnectFailuresShowTheirMessage) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await restartSignedIn(kCode));
    EXPECT_TRUE(co_await openWindow());
    {
      // A 503 with a maintenance reason on the profile route, which connecting calls, yields the
      // busy message and a retry button.
      const json busy = {{"path", "/me/profile"}, {"status", 503}, {"body", {{"reason", "maintenance"}}}};
      co_await backend->admin("POST", QStringLiteral("/faults"), busy);
    }
    EXPECT_TRUE(ui->click(QStringLiteral("active.connect")));
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("hero.title"), QStringLiteral("Не удалось подключиться")));
    EXPECT_EQ(ui->text(QStringLiteral("errorBanner.text")), QStringLiteral("Сервер занят, попробуйте позже."));
    EXPECT_TRUE(ui->isShown(QStringLiteral("active.retry")));
    screenshot(QStringLiteral("retryable"));
  });
}

}  // namespace
}  // namespace qor::client
