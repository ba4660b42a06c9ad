// VPN notifications over D-Bus: a private session bus with a small recording notification server
// on it, the VPN run by the real agent and the dev backend, the main window offscreen.
#include <QDBusConnection>
#include <QVariantMap>
#include <QWindow>
#include <gtest/gtest.h>

#include "agent_world.h"
#include "app/providers/desktop_providers.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "client_fixture.h"
#include "core/vpn/vpn_texts.h"
#include "private_session_bus.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kMonthlyCode;
using testing::runAsync;
using testing::settle;
using testing::waitUntil;

// Stands for the desktop's notification server: writes down each notification it is asked to show.
class RecordingNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QString desktopEntry;
    bool operator==(const Shown&) const = default;
  };

  // Serves on its own connection to the bus at `address`.
  bool serve(const QByteArray& address) {
    _bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("notification-server"));
    return _bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                               QDBusConnection::ExportAllSlots) &&
           _bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

  std::vector<Shown> shown;

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/, const QString& summary,
              const QString& body, const QStringList& /*actions*/, const QVariantMap& hints, int /*timeout*/) {
    shown.push_back({appName, replacesId, summary, body, hints.value(QStringLiteral("desktop-entry")).toString()});
    return replacesId != 0 ? replacesId : ++_lastId;
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }

 private:
  QDBusConnection _bus = QDBusConnection(QString());
  uint _lastId = 0;
};

class VpnNotificationTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    // Before anything in this process talks to D-Bus.
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon is not available";
    testing::ensureOffscreenApplication();
    ASSERT_TRUE(server.serve(bus.address()));
    if (!testing::AgentWorld::startIn(world)) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
    vpnOverrides.agentEndpoint = world->endpoint();
    vpnOverrides.agentTiming = AgentTiming{.openDeadline = 500ms};
    updateOverrides.startDiscovery = false;
    startSignedIn(kMonthlyCode);
    if (!backend) return;
    window = std::make_unique<QWindow>();
    window->resize(320, 240);
    window->show();
    app->desktop().mainWindow().attach(window.get());
    app->desktop().vpnNotificationServiceProvider().init();
  }

  void TearDown() override {
    if (!app) return;
    runAsync([&]() -> QCoro::Task<void> { co_await vpn().disconnect(); });
  }

  VpnController& vpn() { return app->vpn().vpnControllerProvider(); }

  // Runs one step and lets the notifications it caused reach the server.
  void step(const std::function<QCoro::Task<void>()>& body) {
    runAsync([&]() -> QCoro::Task<void> {
      co_await body();
      co_await settle(300ms);
    });
  }

  testing::PrivateSessionBus bus;
  RecordingNotificationServer server;
  std::optional<testing::AgentWorld> world;
  // Made once the application exists.
  std::unique_ptr<QWindow> window;
};

using Shown = RecordingNotificationServer::Shown;

TEST_F(VpnNotificationTest, OnlyWhileTheWindowIsHiddenAndOncePerKindOfState) {
  if (!backend) return;
  const QString name = QStringLiteral("QOR VPN");
  const QString entry = QStringLiteral("qor-client");

  // Visible: nothing, though the kind (connected) is remembered.
  step([&]() -> QCoro::Task<void> { co_await vpn().connect(); });
  EXPECT_TRUE(server.shown.empty());

  window->hide();
  // Connected, disconnecting, idle: an idle after disconnecting is no notification.
  step([&]() -> QCoro::Task<void> { co_await vpn().disconnect(); });
  EXPECT_TRUE(server.shown.empty());
  step([&]() -> QCoro::Task<void> { co_await vpn().connect(); });
  ASSERT_EQ(server.shown, (std::vector<Shown>{{name, 0, name, QStringLiteral("Подключено"), entry}}));

  // Two refusals in a row (the key has expired): one notification.
  const AccessBinding valid = app->accessBindingProvider().value();
  step([&]() -> QCoro::Task<void> {
    co_await vpn().disconnect();
    app->accessBindingProvider().set(AccessBinding{.status = AccessBindingStatus::expired});
    co_await vpn().connect();
    co_await vpn().connect();
  });
  ASSERT_EQ(server.shown.size(), 2u);
  EXPECT_EQ(server.shown[1], (Shown{name, 0, name, QStringLiteral("Сбой: ") + vpn_texts::kKeyExpired, entry}));

  // Connected again: it replaces the earlier notification of its kind.
  step([&]() -> QCoro::Task<void> {
    app->accessBindingProvider().set(valid);
    co_await vpn().connect();
  });
  ASSERT_EQ(server.shown.size(), 3u);
  EXPECT_EQ(server.shown[2], (Shown{name, 1, name, QStringLiteral("Подключено"), entry}));

  // Visible again: nothing.
  window->show();
  step([&]() -> QCoro::Task<void> {
    co_await vpn().disconnect();
    co_await vpn().connect();
  });
  EXPECT_EQ(server.shown.size(), 3u);
}

}  // namespace
}  // namespace qor::client

#include "vpn_notification_test.moc"
