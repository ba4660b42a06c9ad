// The tray, the close rule and the jump-list channel around a real main window (offscreen), with
// the VPN run by the real agent and the dev backend. The tray icon is a recording one where the
// test needs to click it; the desktop's own is used where its absence matters.
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "agent_world.h"
#include "app/providers/desktop_providers.h"
#include "app/providers/update_providers.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "client_fixture.h"
#include "core/desktop/desktop_channel_name.h"
#include "core/desktop/desktop_launch.h"
#include "log_lines.h"
#include "vpn_state_name.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kMonthlyCode;
using testing::runAsync;
using testing::stateName;
using testing::settle;
using testing::waitUntil;

class RecordingTrayIcon : public TrayIcon {
 public:
  void setMenu(const std::vector<TrayMenuItem>& items) override {
    menu = items;
    QStringList labels;
    for (const auto& item : items) labels << item.label + (item.enabled ? QString() : QStringLiteral(" (off)"));
    menus << labels.join(QStringLiteral(", "));
  }
  void setToolTip(const QString& text) override { toolTip = text; }
  void setLook(TrayLook next) override {
    if (looks.isEmpty() || looks.last() != next) looks << next;
  }
  void showMessage(const QString& title, const QString& body) override { messages << title + u'|' + body; }
  void remove() override { removed = true; }

  void choose(TrayMenuItemId item) { Q_EMIT itemChosen(item); }
  QString label(TrayMenuItemId id) const {
    for (const auto& item : menu) {
      if (item.id == id) return item.label + (item.enabled ? QString() : QStringLiteral(" (off)"));
    }
    return {};
  }

  std::vector<TrayMenuItem> menu;
  // Every menu it was given, its labels joined.
  QStringList menus;
  QString toolTip;
  // Each look it showed, in order.
  QList<TrayLook> looks;
  QStringList messages;
  bool removed = false;
};

class RecordingTrayIcons : public TrayIconFactory {
 public:
  std::unique_ptr<TrayIcon> create() override {
    auto icon = std::make_unique<RecordingTrayIcon>();
    last = icon.get();
    return icon;
  }
  QPointer<RecordingTrayIcon> last;
};

class DesktopTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    if (!testing::AgentWorld::startIn(world)) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
    vpnOverrides.agentEndpoint = world->endpoint();
    vpnOverrides.agentTiming = AgentTiming{.openDeadline = 500ms};
    updateOverrides.checkTiming = UpdateCheckTiming{.pollPeriod = 1h};
    desktopOverrides.trayIcons = icons;
    // What the tunnel was doing when the application was ended.
    desktopOverrides.exitApplication = [this] { exits << stateName(vpn().state()); };
  }

  void begin() {
    startSignedIn(kMonthlyCode);
    if (!backend) return;
    window = std::make_unique<QWindow>();
    window->resize(320, 240);
    window->show();
    app->desktop().mainWindow().attach(window.get());
    // As the app does after its first frame.
    app->updates().startDiscovery();
  }

  void TearDown() override {
    if (!app) return;
    runAsync([&]() -> QCoro::Task<void> { co_await vpn().disconnect(); });
  }

  VpnController& vpn() { return app->vpn().vpnControllerProvider(); }
  WindowsTrayController& tray() { return app->desktop().windowsTrayProvider(); }
  QCoro::Task<bool> vpnBecomes(QString name) {
    co_return co_await waitUntil([this, name] { return stateName(vpn().state()) == name; }, 15s);
  }

  std::optional<testing::AgentWorld> world;
  std::shared_ptr<RecordingTrayIcons> icons = std::make_shared<RecordingTrayIcons>();
  QStringList exits;
  // Made once the application exists.
  std::unique_ptr<QWindow> window;
};

TEST_F(DesktopTest, TheTrayMenuAndTooltipFollowTheTunnelAndItsConnectItemDrivesIt) {
  begin();
  if (!backend) return;
  tray().init();
  ASSERT_TRUE(icons->last);
  RecordingTrayIcon& icon = *icons->last;
  EXPECT_EQ(icon.menus.last(), QStringLiteral("Подключить, Открыть QOR, Обновлений нет (off), Выход"));
  EXPECT_EQ(icon.toolTip, QStringLiteral("QOR VPN — отключено"));

  // Chosen again while connecting or disconnecting (from a menu opened before), the item does
  // nothing: a disconnect is not turned into a new connect.
  QObject::connect(&vpn(), &VpnController::changed, &icon, [&] {
    const VpnState& state = vpn().state();
    if (std::holds_alternative<VpnConnecting>(state) || std::holds_alternative<VpnDisconnecting>(state)) {
      icon.choose(TrayMenuItemId::connect);
    }
  });
  runAsync([&]() -> QCoro::Task<void> {
    icon.choose(TrayMenuItemId::connect);
    EXPECT_TRUE(co_await vpnBecomes(QStringLiteral("connected")));
    co_await settle(200ms);
    EXPECT_EQ(stateName(vpn().state()), QStringLiteral("connected"));
  });
  EXPECT_TRUE(icon.menus.contains(QStringLiteral("Подключить (off), Открыть QOR, Обновлений нет (off), Выход")));
  EXPECT_EQ(icon.label(TrayMenuItemId::connect), QStringLiteral("Отключить"));
  EXPECT_EQ(icon.toolTip, QStringLiteral("QOR VPN — подключено"));

  runAsync([&]() -> QCoro::Task<void> {
    icon.choose(TrayMenuItemId::connect);
    EXPECT_TRUE(co_await vpnBecomes(QStringLiteral("idle")));
    co_await settle(300ms);
    EXPECT_EQ(stateName(vpn().state()), QStringLiteral("idle"));
  });
  EXPECT_EQ(icon.label(TrayMenuItemId::connect), QStringLiteral("Подключить"));
  EXPECT_EQ(world->state().value("state", ""), "idle") << world->state().dump();
  // The icon itself follows the tunnel, not only its tooltip.
  EXPECT_EQ(icon.looks, (QList<TrayLook>{TrayLook::off, TrayLook::busy, TrayLook::on, TrayLook::busy, TrayLook::off}));
}

TEST_F(DesktopTest, ClosingHidesTheWindowToTheTrayAndTheIconBringsItBack) {
  begin();
  if (!backend) return;
  tray().init();
  ASSERT_TRUE(icons->last);
  RecordingTrayIcon& icon = *icons->last;

  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(exits.isEmpty());

  const std::function<void()> ways[] = {
      [&] { Q_EMIT icon.activated(TrayIcon::Activation::click); },
      [&] { Q_EMIT icon.activated(TrayIcon::Activation::doubleClick); },
      [&] { icon.choose(TrayMenuItemId::open); },
  };
  for (const auto& bringBack : ways) {
    window->hide();
    bringBack();
    EXPECT_TRUE(window->isVisible());
  }
}

TEST_F(DesktopTest, QuittingTakesTheTunnelDownFirstThenEndsTheApplication) {
  begin();
  if (!backend) return;
  tray().init();
  ASSERT_TRUE(icons->last);
  QPointer<RecordingTrayIcon> icon = icons->last;
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    window->hide();
    icon->choose(TrayMenuItemId::exit);
    EXPECT_TRUE(co_await waitUntil([&] { return !exits.isEmpty(); }, 15s));
  });
  EXPECT_EQ(exits, QStringList{QStringLiteral("idle")});
  EXPECT_EQ(world->state().value("state", ""), "idle") << world->state().dump();
  // The icon went, and the window really closes now.
  EXPECT_TRUE(!icon || icon->removed);
  EXPECT_FALSE(app->desktop().mainWindow().closePrevented());
}

TEST_F(DesktopTest, WithoutANotificationAreaClosingTheWindowQuitsTheSameWay) {
  // The desktop's own tray icon: there is no notification area here.
  desktopOverrides.trayIcons = makeSystemTrayIconFactory(TrayIconFile(QStringLiteral(QOR_CLIENT_ASSET_DIR)));
  begin();
  if (!backend) return;
  tray().init();
  EXPECT_FALSE(tray().hasIcon());
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_TRUE(std::holds_alternative<VpnConnected>(vpn().state()));
    window->close();
    EXPECT_TRUE(co_await waitUntil([&] { return !exits.isEmpty(); }, 15s));
  });
  EXPECT_EQ(exits, QStringList{QStringLiteral("idle")});
  EXPECT_FALSE(window->isVisible());
}

TEST_F(DesktopTest, TheUpdateItemOffersTheAnnouncedReleaseAndShowsTheWindowBeforeTheFlowStarts) {
  begin();
  if (!backend) return;
  tray().init();
  ASSERT_TRUE(icons->last);
  RecordingTrayIcon& icon = *icons->last;
  auto& flow = app->updates().updateApplyProvider();
  bool visibleWhenStarted = false;
  QObject::connect(&flow, &UpdateApplyController::changed, &icon, [&] {
    if (std::holds_alternative<UpdateApplyStarting>(flow.state())) visibleWhenStarted = window->isVisible();
  });
  runAsync([&]() -> QCoro::Task<void> {
    const json release{{"manifest", {{"version", "0.1.40"}, {"url", "https://qor.example/download"},
                                     {"package_url", "http://127.0.0.1/qor.zip"},
                                     {"package_sha256", std::string(64, 'a')},
                                     {"package_sig", std::string(128, 'b')}}}};
    const QByteArray method = "POST";
    co_await backend->admin(method, QStringLiteral("/releases"), release);
    EXPECT_TRUE(co_await waitUntil([&] { return icon.label(TrayMenuItemId::update) == QStringLiteral("Обновить до 0.1.40"); }));
    window->hide();
    icon.choose(TrayMenuItemId::update);
    // The agent refuses a download that is not HTTPS.
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<UpdateApplyError>(flow.state()); }));
  });
  EXPECT_TRUE(visibleWhenStarted);
  EXPECT_TRUE(icon.menus.contains(QStringLiteral("Подключить, Открыть QOR, Загрузка обновления… (off), Выход")));
  EXPECT_EQ(icon.label(TrayMenuItemId::update), QStringLiteral("Обновить до 0.1.40"));
}

// A later start of the program, as main() makes it, on a thread of its own (it blocks until the
// running program has taken its message) while this one serves; true when it handed over.
QCoro::Task<bool> startAgain(QString channelName, DesktopMessage message) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto handedOver = std::make_shared<std::atomic<bool>>(false);
  std::thread start([=] {
    *handedOver = DesktopLaunch::enter(channelName, message) == nullptr;
    *done = true;
  });
  co_await waitUntil([&] { return done->load(); }, 10s);
  start.join();
  co_return handedOver->load();
}

TEST_F(DesktopTest, ASecondStartHandsItsCommandToTheRunningClientAndAPlainOneShowsTheWindow) {
  QTemporaryDir runtime;
  const QString name = runtime.filePath(QStringLiteral("desktop.sock"));
  auto channel = std::make_shared<DesktopCommandChannel>();
  ASSERT_TRUE(channel->listen(name));
  desktopOverrides.commandChannel = channel;
  begin();
  if (!backend) return;
  app->desktop().jumpListBridgeProvider().init();
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_TRUE(std::holds_alternative<VpnConnected>(vpn().state()));
    const auto disconnect = DesktopMessage::runCommand(QStringLiteral("disconnect"));
    EXPECT_TRUE(co_await startAgain(name, disconnect));
    EXPECT_TRUE(co_await vpnBecomes(QStringLiteral("idle")));

    // Only "disconnect" is understood.
    const auto connect = DesktopMessage::runCommand(QStringLiteral("connect"));
    EXPECT_TRUE(co_await startAgain(name, connect));
    co_await settle(300ms);
    EXPECT_EQ(stateName(vpn().state()), QStringLiteral("idle"));

    window->hide();
    EXPECT_TRUE(co_await startAgain(name, DesktopMessage::activate()));
    EXPECT_TRUE(co_await waitUntil([&] { return window->isVisible(); }));
  });
  EXPECT_EQ(testing::logLines(app->networkLog(), QStringLiteral("jumplist"), /*withLevel=*/true),
            (QStringList{QStringLiteral("info cmd disconnect"), QStringLiteral("info disconnect ok"),
                         QStringLiteral("info cmd connect"), QStringLiteral("warn unknown cmd: connect")}));
  EXPECT_EQ(world->state().value("state", ""), "idle") << world->state().dump();
}

TEST(DesktopLaunch, TheFirstStartServesTheChannelInAPrivateFolderAndTakesOverAStaleSocket) {
  testing::ensureApplication();
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  const auto name = desktopChannelName();
  ASSERT_TRUE(name);
  struct stat folder {};
  ASSERT_EQ(::stat(QFileInfo(*name).path().toUtf8().constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // A socket left behind by a client that is gone: the file is there, nobody listens.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name->toUtf8().constData(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(stale);

  // Started with a command while no client runs: it becomes the client, and keeps the command for
  // its own jump-list handler.
  const auto channel = DesktopLaunch::begin({QStringLiteral("qor_client"), QStringLiteral("--command"),
                                             QStringLiteral("disconnect")});
  ASSERT_TRUE(channel && channel->isListening());
  QStringList handled;
  channel->setCommandHandler([&](const QString& command) { handled << command; });
  EXPECT_EQ(handled, QStringList{QStringLiteral("disconnect")});

  runAsync([&]() -> QCoro::Task<void> {
    // What is not a message gets no acknowledgement and changes nothing; a message after it does.
    QLocalSocket peer;
    peer.connectToServer(*name);
    EXPECT_TRUE(co_await waitUntil([&] { return peer.state() == QLocalSocket::ConnectedState; }));
    peer.write("disconnect\n");
    EXPECT_TRUE(co_await waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(peer.readAll().isEmpty());
    const auto later = DesktopMessage::runCommand(QStringLiteral("disconnect"));
    EXPECT_TRUE(co_await startAgain(*name, later));
  });
  EXPECT_EQ(handled, (QStringList{QStringLiteral("disconnect"), QStringLiteral("disconnect")}));
}

}  // namespace
}  // namespace qor::client
