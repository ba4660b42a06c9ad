// The VPN controller end to end: the real dev backend, the real agent running the fake tunnel
// program on the in-memory filter engine.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <fstream>
#include <gtest/gtest.h>

#include "agent_world.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "client_fixture.h"
#include "core/state/sleep_for.h"
#include "core/vpn/vpn_texts.h"
#include "core/platform/logind_system_events.h"
#include "log_lines.h"
#include "private_session_bus.h"
#include "scripted_pipe.h"
#include "vpn_state_name.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kMonthlyCode;
using testing::runAsync;
using testing::stateName;
using testing::waitUntil;

// Cool-down for the bundle watchdog. The tests reuse it to time the wait before a second drift is
// acted on, so both stay in step.
constexpr auto kCooldown = 1500ms;

// Each test gets a signed-in client that talks to the dev backend and to a real agent in a
// temporary world. The fixture keeps a running list of the controller's state names so that whole
// sequences can be compared.
class VpnControllerTest : public testing::ClientFixture {
 protected:
  // Every override must be set before startSignedIn, because the app is built from them. A later
  // change to the overrides only takes effect through restart.
  void SetUp() override {
    // startIn fills the optional world. If it cannot start, the test is skipped before any app
    // exists.
    if (!testing::AgentWorld::startIn(world)) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
    vpnOverrides.agentEndpoint = world->endpoint();
    // The agent open deadline is 500 ms. The agent-failure test expects "timed out after 500ms" in
    // its message because of this value.
    vpnOverrides.agentTiming = AgentTiming{.openDeadline = 500ms};
    VpnTiming timing;
    // The watchdog is shortened to test scale: it waits 2 s, retries after 50 ms and uses
    // kCooldown between acted-on drifts.
    timing.watchdog = {.waitSeconds = 2, .retryDelay = 50ms, .cooldown = kCooldown};
    vpnOverrides.vpnTiming = timing;
    // The legacy backend runs the fake tunnel program from a folder of its own.
    std::filesystem::create_directories(world->root() / "app");
    vpnOverrides.launcherOptions = SingboxLauncherOptions{.executableFolder = world->root() / "app",
                                                          .runtimeFolder = world->root() / "qor-singbox",
                                                          .dohResolver = "https://9.9.9.9/dns-query"};
    // startSignedIn can leave backend empty. In that case the recorder below is not attached.
    startSignedIn(kMonthlyCode);
    if (!backend) return;
    // Each change notification appends the current state's name. Tests clear this list to compare
    // only what follows a point.
    QObject::connect(&vpn(), &VpnController::changed, &vpn(), [this] { states << stateName(vpn().state()); });
  }

  // When SetUp skipped, no app was built, so there is nothing to disconnect.
  void TearDown() override {
    if (!app) return;
    // Nothing left running between tests: no tunnel, no watchdog poll.
    runAsync([&]() -> QCoro::Task<void> { co_await vpn().disconnect(); });
  }

  VpnController& vpn() { return app->vpn().vpnControllerProvider(); }

  // Callers pass a named body: GCC 12 destroys a temporary inside a co_await expression twice.
  QCoro::Task<void> admin(const char* path, json body) {
    const QByteArray method = "POST";
    const QString target = QString::fromLatin1(path);
    co_await backend->admin(method, target, std::move(body));
  }

  // The interface name of the TUN inbound the agent was last given.
  std::string interfaceName() const {
    json config;
    std::ifstream(world->endpoint().logFolder.parent_path() / "runtime" / "config.json") >> config;
    return config["inbounds"][0].value("interface_name", "");
  }

  // Keeps only the network-log lines carrying the given tag.
  QStringList lines(const QString& tag) const { return testing::logLines(app->networkLog(), tag); }
  // QStringList::count counts exact matches only. So "→ connect" never counts a "→ disconnect" or
  // "→ kill_switch_engage" line.
  int agentCalls(const QString& method) { return lines(QStringLiteral("agent")).count(QStringLiteral("→ ") + method); }

  // Health checks and recovery on a test's time scale; the app starts again with them.
  void useQuickHealthChecks(std::chrono::milliseconds idleInterval) {
    // Copies the timing built in SetUp so the watchdog settings stay the same and only health and
    // recovery change.
    auto timing = *vpnOverrides.vpnTiming;
    // Three failed checks in a row mean no traffic. The health-failure test expects log lines
    // (1/3) to (3/3) because of this count.
    timing.health = {.idleInterval = idleInterval, .failedRecheck = 100ms, .failuresForNoTraffic = 3, .requestLimit = 2s};
    // Recovery first waits 200 ms, and its pauses grow up to a cap of 400 ms.
    timing.recovery = {.firstDelay = 200ms, .maxDelay = 400ms, .tick = 100ms};
    vpnOverrides.vpnTiming = timing;
    // The app is rebuilt with the current session and access binding, so it stays signed in under
    // the new timing.
    restart(app->sessionSnapshotProvider().value(), app->accessBindingProvider().value());
    // The state recorder from SetUp was attached to the controller before the restart. It is
    // attached again to the one vpn() returns now.
    QObject::connect(&vpn(), &VpnController::changed, &vpn(), [this] { states << stateName(vpn().state()); });
  }

  // The agent's own view at every change of the client's state from now on.
  void recordAgentStates() {
    // Takes a snapshot of the agent's own state at each client state change. This lets a test
    // prove the kill switch was never released in between.
    QObject::connect(&vpn(), &VpnController::changed, &vpn(), [this] { agentStates.push_back(world->state()); });
  }
  // Every agent state recorded so far, as text, that has the kill switch released.
  std::string releasedKillSwitchStates() const {
    std::string released;
    for (const json& state : agentStates) {
      // A snapshot without the kill_switch_engaged key counts as released. Any such state is
      // reported in full.
      if (!state.value("kill_switch_engaged", false)) released += state.dump() + "\n";
    }
    return released;
  }

  // Held in an optional so SetUp can skip when the agent or the fake tunnel program is missing.
  std::optional<testing::AgentWorld> world;
  QStringList states;
  // Filled only after recordAgentStates is called.
  std::vector<json> agentStates;
};

TEST_F(VpnControllerTest, ConnectEngagesTheKillSwitchAndDisconnectReleasesItBeforeTheTunnel) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_EQ(states, (QStringList{QStringLiteral("connecting"), QStringLiteral("connected")}));
    const json agentState = world->state();
    EXPECT_EQ(agentState.value("state", ""), "connected");
    EXPECT_EQ(agentState.value("kill_switch_engaged", false), true);
    // Each tunnel gets its own interface name: "qor-tun-" followed by exactly six lowercase hex
    // digits.
    EXPECT_TRUE(QString::fromStdString(interfaceName()).contains(QRegularExpression(QStringLiteral("^qor-tun-[0-9a-f]{6}$"))));
    // The watchdog starts after connect returns, so the test polls for it instead of checking at
    // once.
    EXPECT_TRUE(co_await waitUntil([&] { return vpn().watchdog() && vpn().watchdog()->running(); }));

    co_await vpn().disconnect();
    // The first two entries are the connect's own states. Only the disconnect's states are
    // compared here.
    EXPECT_EQ(states.mid(2), (QStringList{QStringLiteral("disconnecting"), QStringLiteral("idle")}));
    EXPECT_EQ(world->state(), json({{"kill_switch_engaged", false}, {"state", "idle"}}));
    // A disconnect drops the watchdog entirely, not just stops it.
    EXPECT_EQ(vpn().watchdog(), nullptr);
  });
  const std::string agentLog = world->agentLog();
  // The order is checked in the agent's log: the kill switch is released before the tunnel program
  // is stopped. A missing "stopping" line makes the EXPECT_LT fail as well.
  const auto released = agentLog.find("kill-switch disengaged on demand");
  const auto stopped = agentLog.find("stopping sing-box");
  EXPECT_NE(released, std::string::npos);
  EXPECT_LT(released, stopped);
  const QStringList vpnLines = lines(QStringLiteral("vpn"));
  // The first three vpn log lines show the profile fetched before the backend is chosen.
  EXPECT_EQ(vpnLines.mid(0, 3), (QStringList{QStringLiteral("connect requested"), QStringLiteral("profile fetched"),
                                             QStringLiteral("backend=qorAgent")}));
  EXPECT_TRUE(vpnLines.contains(QStringLiteral("bundle watchdog: start baseline=bundle-1")));
}

TEST_F(VpnControllerTest, TheKillSwitchFollowsItsSettingAndAnIdleToggleSendsNothing) {
  runAsync([&]() -> QCoro::Task<void> {
    // While idle, the setting is stored and published, but no disengage call goes to the agent.
    co_await vpn().setKillSwitch(false);
    EXPECT_EQ(app->vpn().killSwitchProvider().value(), false);
    EXPECT_EQ(app->vpnSettingsStoreProvider().readKillSwitch(), false);
    EXPECT_EQ(agentCalls(QStringLiteral("kill_switch_disengage")), 0);

    co_await vpn().connect();
    // With the kill switch off, connect asks the agent for no engagement.
    EXPECT_EQ(agentCalls(QStringLiteral("kill_switch_engage")), 0);
    EXPECT_EQ(world->state().value("kill_switch_engaged", true), false);

    // Turning the setting on while connected engages the kill switch right away in the agent.
    co_await vpn().setKillSwitch(true);
    EXPECT_EQ(world->state().value("kill_switch_engaged", false), true);
  });
}

TEST_F(VpnControllerTest, ANewBundleReconnectsSilentlyAndASecondOneWaitsForTheCoolDown) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_TRUE(co_await waitUntil([&] { return vpn().watchdog() && vpn().watchdog()->running(); }));
    const std::string firstName = interfaceName();
    // Cleared so only the reconnect's states are counted below.
    states.clear();

    const json bump = json::object();
    // Bumping the profile on the backend makes the watchdog see a new bundle.
    co_await admin("/profile/bump", bump);
    // The reconnect is done when a second agent connect has happened and all four states (down,
    // idle, up) are recorded.
    EXPECT_TRUE(co_await waitUntil([&] { return agentCalls(QStringLiteral("connect")) == 2 && states.size() == 4; }));
    EXPECT_EQ(states, (QStringList{QStringLiteral("disconnecting"), QStringLiteral("idle"), QStringLiteral("connecting"),
                                   QStringLiteral("connected")}));
    // The swapped tunnel gets a new interface name.
    EXPECT_NE(interfaceName(), firstName);
    const auto firstReconnect = std::chrono::steady_clock::now();

    // Within the cool-down: noticed, but acted on only once it is over.
    co_await admin("/profile/bump", bump);
    // At 750 ms, half of the 1500 ms cool-down, the second drift must not have caused a connect
    // yet.
    co_await sleepFor(kCooldown / 2);
    EXPECT_EQ(agentCalls(QStringLiteral("connect")), 2);
    EXPECT_TRUE(co_await waitUntil([&] { return agentCalls(QStringLiteral("connect")) == 3; }));
    // The third connect may come no sooner than 1350 ms (nine tenths of 1500 ms) after the first
    // reconnect. The slack allows for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - firstReconnect, kCooldown * 9 / 10);  // coarse timers
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<VpnConnected>(vpn().state()); }));
    // Each acted-on drift is logged once, naming its baseline and new bundle in turn.
    EXPECT_EQ(lines(QStringLiteral("vpn")).filter(QStringLiteral("bundle watchdog: push drift")),
              (QStringList{QStringLiteral("bundle watchdog: push drift (baseline=bundle-1 -> current=bundle-2)"),
                           QStringLiteral("bundle watchdog: push drift (baseline=bundle-2 -> current=bundle-3)")}));
  });
}

// The new profile comes through the running tunnel before anything is taken down, and the kill
// switch stays engaged from the old tunnel to the new one. No new profile: the running tunnel
// stays and the drift is acted on after the cool-down. A new tunnel that fails: the error is
// shown and traffic stays blocked until the user disconnects.
TEST_F(VpnControllerTest, ASilentReconnectNeverReleasesTheKillSwitch) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_TRUE(co_await waitUntil([&] { return vpn().watchdog() && vpn().watchdog()->running(); }));
    recordAgentStates();
    // Stays -1 until the first Disconnecting state. From then on it holds the profile request
    // count at that moment.
    int fetchesWhenTakenDown = -1;
    QObject::connect(&vpn(), &VpnController::changed, &vpn(), [&] {
      if (std::holds_alternative<VpnDisconnecting>(vpn().state()) && fetchesWhenTakenDown < 0) {
        fetchesWhenTakenDown = backend->countRequests(QStringLiteral("GET /me/profile"));
      }
    });
    states.clear();
    const int fetchesBefore = backend->countRequests(QStringLiteral("GET /me/profile"));

    // This 503 fault has no "persistent" flag, and the later swap's fetch succeeds. So only the
    // first fetch is refused.
    const json unavailable{{"path", "/me/profile"}, {"status", 503}, {"body", {{"reason", "maintenance"}}}};
    co_await admin("/faults", unavailable);
    const json bump = json::object();
    co_await admin("/profile/bump", bump);
    EXPECT_TRUE(co_await waitUntil([&] {
      return lines(QStringLiteral("vpn")).contains(QStringLiteral("bundle watchdog: reconnect failed: ") + vpn_texts::kServerBusy);
    }));
    // A refused fetch leaves the tunnel untouched: no state change, no disconnect sent to the
    // agent.
    EXPECT_TRUE(states.isEmpty()) << states.join(u',').toStdString();
    EXPECT_EQ(agentCalls(QStringLiteral("connect")), 1);
    EXPECT_EQ(agentCalls(QStringLiteral("disconnect")), 0);

    // After the cool-down the same drift is tried again, and this time the swap goes through.
    EXPECT_TRUE(co_await waitUntil([&] {
      return agentCalls(QStringLiteral("connect")) == 2 && std::holds_alternative<VpnConnected>(vpn().state());
    }));
    EXPECT_EQ(states, (QStringList{QStringLiteral("disconnecting"), QStringLiteral("idle"), QStringLiteral("connecting"),
                                   QStringLiteral("connected")}));
    // The refused fetch, then the swap's own, both before the old tunnel went.
    EXPECT_EQ(fetchesWhenTakenDown, fetchesBefore + 2);

    // The next profile makes the tunnel program fail at start.
    const auto fetched = co_await app->meApiProvider().getProfile();
    EXPECT_TRUE(fetched.has_value());
    if (!fetched) co_return;
    // Deep-copies the fetched config through text so the fake tunnel's failure instructions can be
    // added to it.
    json failing = json::parse(fetched->config().dump());
    // These settings tell the fake tunnel program to exit at once with code 3.
    failing["fake_singbox"] = {{"exit_after_ms", 0}, {"exit_code", 3}};
    const json failingProfile{{"path", "/me/profile"}, {"status", 200}, {"body", failing}};
    co_await admin("/faults", failingProfile);
    // Waits out the cool-down left by the previous swap, so the next bump is acted on without
    // delay.
    co_await sleepFor(kCooldown);
    states.clear();
    co_await admin("/profile/bump", bump);
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<VpnError>(vpn().state()); }));
    const auto* error = std::get_if<VpnError>(&vpn().state());
    EXPECT_TRUE(error && error->message.startsWith(vpn_texts::kAgentRefusedPrefix)) << states.join(u',').toStdString();
    // trafficHeld marks the error as one where the kill switch still blocks traffic.
    EXPECT_TRUE(error && error->trafficHeld) << "the error says traffic is held back, so the page offers the release";
    const json blocked = world->state();
    EXPECT_EQ(blocked.value("kill_switch_engaged", false), true) << blocked.dump();
    EXPECT_EQ(blocked.value("state", ""), "failed");
    // No snapshot taken since recording began shows the kill switch released.
    EXPECT_EQ(releasedKillSwitchStates(), "");
    EXPECT_EQ(agentCalls(QStringLiteral("kill_switch_disengage")), 0);

    // "Отключить" opens the way again.
    co_await vpn().disconnect();
    EXPECT_EQ(world->state(), json({{"kill_switch_engaged", false}, {"state", "idle"}}));
  });
  const std::string agentLog = world->agentLog();
  // find equals rfind only when the text occurs at most once. The second message says the one
  // release came from the disconnect.
  EXPECT_EQ(agentLog.find("disengaged on demand"), agentLog.rfind("disengaged on demand"))
      << "released once, by the disconnect";
}

// Health checks find the tunnel passing nothing: "no traffic", then recovery reconnects with the
// kill switch engaged throughout, pausing longer each time, until the checks pass again.
// "Отключить" stops recovery.
TEST_F(VpnControllerTest, ATunnelThatPassesNothingIsRecoveredBehindTheKillSwitch) {
  // Idle health checks every 300 ms. The failure checks use the 100 ms recheck.
  useQuickHealthChecks(300ms);
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_TRUE(co_await waitUntil([&] { return backend->countRequests(QStringLiteral("GET /health")) >= 2; }))
        << "checked right after connect and again after the idle interval";
    recordAgentStates();
    states.clear();

    // This fault is persistent, so every health request fails until the fault is deleted.
    const json dead{{"path", "/health"}, {"persistent", true}, {"status", 503}};
    co_await admin("/faults", dead);
    // Three failures at 100 ms rechecks fit well inside the 2 s wait.
    EXPECT_TRUE(co_await waitUntil([&] { return !states.isEmpty(); }, 2s)) << "three failed checks within the period";
    EXPECT_EQ(states.value(0), QStringLiteral("no traffic"));
    // "recovering 3" shows recovery has reached its third attempt.
    EXPECT_TRUE(co_await waitUntil([&] { return states.contains(QStringLiteral("recovering 3")); }));
    EXPECT_EQ(lines(QStringLiteral("vpn")).filter(QStringLiteral("health check failed (")).mid(0, 3),
              (QStringList{QStringLiteral("health check failed (1/3): badResponse 503"),
                           QStringLiteral("health check failed (2/3): badResponse 503"),
                           QStringLiteral("health check failed (3/3): badResponse 503")}));

    const int reconnects = agentCalls(QStringLiteral("connect"));
    // Recovery reconnects through the agent, so each attempt adds one agent connect.
    EXPECT_GE(reconnects, 3) << "the first connect and two of recovery";
    EXPECT_TRUE(states.contains(QStringLiteral("recovering 2 in 1 s"))) << states.join(u',').toStdString();

    const QByteArray remove = "DELETE";
    const QString faults = QStringLiteral("/faults");
    const json health{{"path", "/health"}};
    // Deleting the health fault lets the next recovery attempt pass its check.
    co_await backend->admin(remove, faults, health);
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<VpnConnected>(vpn().state()); }));
    EXPECT_EQ(releasedKillSwitchStates(), "");
    EXPECT_EQ(agentCalls(QStringLiteral("kill_switch_disengage")), 0);
    EXPECT_EQ(world->state().value("state", ""), "connected");
    // Once recovered, periodic health checks resume.
    EXPECT_TRUE(co_await waitUntil([&] { return vpn().healthMonitor().running(); }));

    // Dead again; "Отключить" in the middle of recovery ends it and releases the kill switch.
    co_await admin("/faults", dead);
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<VpnRecovering>(vpn().state()); }));
    co_await vpn().disconnect();
    // A disconnect during recovery ends in Idle, not in an error.
    EXPECT_EQ(vpn().state(), VpnState(VpnIdle{}));
    EXPECT_EQ(world->state(), json({{"kill_switch_engaged", false}, {"state", "idle"}}));
    const int connectsAfterDisconnect = agentCalls(QStringLiteral("connect"));
    // 1500 ms is several recovery pauses (at most 400 ms each). If recovery were still scheduled,
    // a connect would appear in this time.
    co_await sleepFor(1500ms);
    EXPECT_EQ(agentCalls(QStringLiteral("connect")), connectsAfterDisconnect) << "recovery went on";
    EXPECT_EQ(world->state().value("state", ""), "idle");
  }, 60s);
}

// A resume (logind's PrepareForSleep(false) on the system bus: here a private bus with a stand-in
// for logind) checks the tunnel at once; going to sleep does not.
TEST_F(VpnControllerTest, AResumeChecksTheTunnelAtOnce) {
  // A private dbus-daemon plays the system bus. The test is skipped where none can be started.
  testing::PrivateSessionBus systemBus;
  if (!systemBus.startDetached()) GTEST_SKIP() << "dbus-daemon is not available";
  const QString address = QString::fromUtf8(systemBus.address());
  // This connection owns the login1 name and sends the sleep signals.
  QDBusConnection logind = QDBusConnection::connectToBus(address, QStringLiteral("qor-test-logind"));
  ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
  // The app's LogindSystemEvents gets its own connection to the same bus. It must be set before
  // useQuickHealthChecks, whose restart builds the app from the overrides.
  vpnOverrides.systemEvents =
      std::make_shared<LogindSystemEvents>(QDBusConnection::connectToBus(address, QStringLiteral("qor-test-app")));
  // A one-hour idle interval rules out periodic checks. Any check after the first one comes from
  // the resume.
  useQuickHealthChecks(std::chrono::hours(1));
  const auto prepareForSleep = [&](bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    // The signal's only argument is a bool: true means going to sleep, false means resuming.
    signal << sleeping;
    EXPECT_TRUE(logind.send(signal));
  };
  const auto checks = [&] { return backend->countRequests(QStringLiteral("GET /health")); };
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_TRUE(co_await waitUntil([&] { return checks() == 1; })) << "checked right after connect";

    prepareForSleep(true);
    co_await sleepFor(300ms);
    // Going to sleep triggers no check, even after 300 ms.
    EXPECT_EQ(checks(), 1);
    prepareForSleep(false);
    EXPECT_TRUE(co_await waitUntil([&] { return checks() == 2; }, 3s));
    EXPECT_TRUE(lines(QStringLiteral("vpn")).contains(QStringLiteral("health check: resumed from sleep")));
  });
  // The named logind connection is closed so its name does not carry over to other tests.
  QDBusConnection::disconnectFromBus(QStringLiteral("qor-test-logind"));
}

// The network is watched only once a tunnel is up (a start that never connects loads no network
// backend); a change then checks the tunnel at once.
TEST_F(VpnControllerTest, ANetworkChangeWhileConnectedChecksTheTunnel) {
  class WatchedSystemEvents : public SystemEvents {
   public:
    void watchNetwork() override { ++asked; }
    int asked = 0;
  };
  const auto events = std::make_shared<WatchedSystemEvents>();
  vpnOverrides.systemEvents = events;
  useQuickHealthChecks(std::chrono::hours(1));
  const auto checks = [&] { return backend->countRequests(QStringLiteral("GET /health")); };
  runAsync([&]() -> QCoro::Task<void> {
    // Before any tunnel is up, the network is not watched.
    EXPECT_EQ(events->asked, 0);
    co_await vpn().connect();
    EXPECT_TRUE(co_await waitUntil([&] { return checks() == 1; })) << "checked right after connect";
    EXPECT_GE(events->asked, 1);

    // With the one-hour idle interval, the only source of a second check is this signal.
    Q_EMIT events->networkChanged();
    EXPECT_TRUE(co_await waitUntil([&] { return checks() == 2; }, 3s));
    EXPECT_TRUE(lines(QStringLiteral("vpn")).contains(QStringLiteral("health check: network changed")));
  });
}

TEST_F(VpnControllerTest, ADisconnectDuringASilentReconnectKeepsTheTunnelDown) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_TRUE(co_await waitUntil([&] { return vpn().watchdog() && vpn().watchdog()->running(); }));
    // Pressed the moment the reconnect starts taking the tunnel down.
    QObject::connect(&vpn(), &VpnController::changed, &vpn(), [this] {
      // Fires from the change handler at the moment the swap enters Disconnecting. The returned
      // task is not awaited.
      if (std::holds_alternative<VpnDisconnecting>(vpn().state())) vpn().disconnect();
    });
    const json bump = json::object();
    co_await admin("/profile/bump", bump);
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<VpnIdle>(vpn().state()); }));
    // A short wait that gives any resumed reconnect time to show up before the state is checked
    // again.
    co_await sleepFor(300ms);
    EXPECT_TRUE(std::holds_alternative<VpnIdle>(vpn().state())) << states.join(u',').toStdString();
    EXPECT_EQ(vpn().watchdog(), nullptr);
    // Only the original connect reached the agent. The swap never brought up a new tunnel.
    EXPECT_EQ(agentCalls(QStringLiteral("connect")), 1);
    EXPECT_EQ(world->state().value("state", ""), "idle");
  });
}

TEST_F(VpnControllerTest, ADisconnectDuringASlowConnectWinsAndLeavesNoTunnelProgram) {
  // Early: while the profile is still on its way. Late: while the agent starts the tunnel program.
  for (const bool duringHandOver : {false, true}) {
    states.clear();
    runAsync([&]() -> QCoro::Task<void> {
      // Delays the profile by 400 ms. A disconnect 100 ms in then lands before any agent call.
      const json slowProfile{{"path", "/me/profile"}, {"delay_ms", 400}};
      if (!duringHandOver) co_await admin("/faults", slowProfile);
      const int connectsBefore = agentCalls(QStringLiteral("connect"));
      // The coroutine lambda takes the controller as a parameter rather than capturing it. A
      // capture would live in the temporary lambda object, which is gone once the call returns.
      // follow lets the connect run while the test goes on to disconnect.
      auto connecting = PendingResult<bool>::follow([](VpnController& vpn) -> QCoro::Task<bool> {
        co_await vpn.connect();
        co_return true;
      }(vpn()));
      if (duringHandOver) {
        EXPECT_TRUE(co_await waitUntil([&] { return agentCalls(QStringLiteral("connect")) > connectsBefore; }));
      } else {
        co_await sleepFor(100ms);
      }
      co_await vpn().disconnect();
      co_await connecting->wait();
      EXPECT_EQ(states.last(), QStringLiteral("idle"));
      EXPECT_FALSE(states.contains(QStringLiteral("connected"))) << states.join(u',').toStdString();
      // The early pass never reaches the agent. The late pass reached it exactly once.
      EXPECT_EQ(agentCalls(QStringLiteral("connect")), connectsBefore + (duringHandOver ? 1 : 0));
      // The agent may still be ending the program after the disconnect returns, so the check
      // polls.
      EXPECT_TRUE(co_await waitUntil([&] { return world->runningTunnelPrograms().empty(); }));
      EXPECT_EQ(world->state().value("state", ""), "idle");
    });
  }
}

TEST_F(VpnControllerTest, ATunnelThatComesUpAfterTheTimeLimitIsTakenDownAgain) {
  // Copies the SetUp timing and changes only the hand-over limit before rebuilding the app.
  auto timing = *vpnOverrides.vpnTiming;
  timing.handOverLimit = 200ms;  // the agent takes 700 ms to call a start good
  vpnOverrides.vpnTiming = timing;
  restart(app->sessionSnapshotProvider().value(), app->accessBindingProvider().value());
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    // The timeout is retryable (true).
    EXPECT_EQ(vpn().state(), VpnState(VpnError{vpn_texts::kTimedOut, true}));
    EXPECT_TRUE(lines(QStringLiteral("vpn")).contains(QStringLiteral("agent connect timed out after 30s")));
    // The tunnel that came up late is taken down again, leaving no program and an idle agent.
    EXPECT_TRUE(co_await waitUntil([&] { return world->runningTunnelPrograms().empty(); }));
    EXPECT_TRUE(co_await waitUntil([&] { return world->state().value("state", "") == "idle"; }));
  });
}

// The disconnect after the time limit can reach the agent before the abandoned connect does; the
// tunnel that connect then brings up is taken down when its answer finally comes.
TEST_F(VpnControllerTest, ATunnelThatComesUpAfterItsDisconnectIsTakenDownAgain) {
  testing::ScriptedPipe agent(world->root() / "scripted.sock");
  agent.script("{\"ok\":true,\"result\":true}\n", "{\"ok\":true,\"result\":{}}\n");
  // Connect is answered after 600 ms, well past the 150 ms hand-over limit below.
  agent.delay("connect", 600ms);
  AgentEndpoint endpoint = world->endpoint();
  // Only the pipe changes; the rest of the endpoint is still the world's.
  endpoint.pipe = agent.path();
  vpnOverrides.agentEndpoint = endpoint;
  auto timing = *vpnOverrides.vpnTiming;
  timing.handOverLimit = 150ms;
  vpnOverrides.vpnTiming = timing;
  restart(app->sessionSnapshotProvider().value(), app->accessBindingProvider().value());
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    EXPECT_EQ(vpn().state(), VpnState(VpnError{vpn_texts::kTimedOut, true}));
    // Three calls: the abandoned connect and two disconnects. The test waits for all of them
    // before the user's disconnect.
    EXPECT_TRUE(co_await waitUntil([&] { return agent.methods().size() == 3; }));
    co_await vpn().disconnect();  // while this stand-in still answers
  });
  // The late tunnel is ended without touching the kill switch (after a failed swap it must stay
  // engaged); the user's disconnect releases it.
  const auto methods = agent.methods();
  ASSERT_GE(methods.size(), 5u);
  // The first disconnect follows the timeout and the second ends the late tunnel, neither touching
  // the kill switch. Only the user's disconnect adds kill_switch_disengage and its own disconnect.
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 5),
            (std::vector<std::string>{"connect", "disconnect", "disconnect", "kill_switch_disengage", "disconnect"}));
  EXPECT_TRUE(lines(QStringLiteral("vpn")).contains(
      QStringLiteral("a tunnel came up after its connect was given up; taking it down")));
}

TEST_F(VpnControllerTest, ProfileAccessAndClockFailuresBecomeTheirMessages) {
  // The expected start of the message for 301 s of skew, which the log records as 5m.
  const QString skewed = QStringLiteral("Часы устройства отстают на 5 мин от сервера.");
  // Each case is one refusal from the backend, or a clock skew, together with the message it must
  // produce.
  const struct {
    json fault;  // null: none
    int skewSeconds;
    // A reference is enough here: it binds to vpn_texts constants or to skewed, and both outlive
    // the loop.
    const QString& expected;  // the whole message, or its start for a skew
  } cases[] = {
      {{{"path", "/me/profile"}, {"status", 403}, {"body", {{"reason", "key_inactive"}}}}, 0, vpn_texts::kForbidden},
      {{{"path", "/me/profile"}, {"status", 503}, {"body", {{"reason", "maintenance"}}}}, 0, vpn_texts::kServerBusy},
      {{{"path", "/me/profile"}, {"status", 410}, {"body", json::object()}}, 0, vpn_texts::kKeyGone},
      {{{"path", "/me/profile"}, {"status", 400}, {"body", json::object()}}, 0, vpn_texts::kBadRequest},
      {{{"path", "/me/profile"}, {"status", 200}, {"body", json::array({1})}}, 0, vpn_texts::kProfileFailed},
      {nullptr, 301, skewed},
  };
  // The cases run in one app, one after another. Each sets its own fault and resets the clock
  // skew.
  for (const auto& testCase : cases) {
    runAsync([&]() -> QCoro::Task<void> {
      if (!testCase.fault.is_null()) co_await admin("/faults", testCase.fault);
      const json skew{{"skew_seconds", testCase.skewSeconds}};
      // Sent even with 0 so that a skew from an earlier case does not carry over.
      co_await admin("/clock", skew);
      co_await vpn().connect();
      const auto* error = std::get_if<VpnError>(&vpn().state());
      EXPECT_TRUE(error && error->retryable && error->message.startsWith(testCase.expected))
          << stateName(vpn().state()).toStdString();
      // Without skew the whole message must match exactly. A skew message is checked only by its
      // start.
      if (testCase.skewSeconds == 0) {
        EXPECT_EQ(vpn().state(), VpnState(VpnError{testCase.expected, true}));
      }
    });
  }
  EXPECT_TRUE(lines(QStringLiteral("vpn")).contains(QStringLiteral("getProfile failed: MeForbiddenError")));
  EXPECT_TRUE(lines(QStringLiteral("vpn")).contains(QStringLiteral("clock skew 5m exceeds threshold")));
  // None of these failures got as far as the agent.
  EXPECT_EQ(agentCalls(QStringLiteral("connect")), 0);

  // An expired key is refused before anything is asked of the backend.
  const int profileRequests = backend->countRequests(QStringLiteral("GET /me/profile"));
  AccessBinding expired = app->accessBindingProvider().value();
  // validUntil equal to now already counts as expired.
  expired.validUntil = clock->now();
  app->accessBindingProvider().set(expired);
  runAsync([&]() -> QCoro::Task<void> { co_await vpn().connect(); });
  EXPECT_EQ(vpn().state(), VpnState(VpnError{vpn_texts::kKeyExpired, true}));
  // The expired key stops connect before any profile request is sent.
  EXPECT_EQ(backend->countRequests(QStringLiteral("GET /me/profile")), profileRequests);
}

TEST_F(VpnControllerTest, ADeviceWithoutAssignmentIsActivatedAndConnects) {
  runAsync([&]() -> QCoro::Task<void> {
    // A 403 with reason no_assignment is not shown as an error. It leads to activation and a
    // second fetch.
    const json unassigned{{"path", "/me/profile"}, {"status", 403}, {"body", {{"reason", "no_assignment"}}}};
    co_await admin("/faults", unassigned);
    co_await vpn().connect();
    EXPECT_TRUE(std::holds_alternative<VpnConnected>(vpn().state())) << stateName(vpn().state()).toStdString();
  });
  const QStringList vpnLines = lines(QStringLiteral("vpn"));
  EXPECT_TRUE(vpnLines.contains(QStringLiteral("getProfile 403 no_assignment; attempting activate+retry")));
  EXPECT_TRUE(vpnLines.contains(QStringLiteral("profile fetched after recovery")));
}

TEST_F(VpnControllerTest, AgentFailuresBecomeTheirMessages) {
  runAsync([&]() -> QCoro::Task<void> {
    // The token file is overwritten, so the agent refuses the client's auth with the message shown
    // below.
    std::ofstream(*world->endpoint().tokenFile) << std::string(64, '0');
    co_await vpn().connect();
    EXPECT_EQ(vpn().state(), VpnState(VpnError{vpn_texts::kAgentRefusedPrefix + QStringLiteral("auth: auth: bad token"), true}));

    // With the agent stopped and set to fail starting, connect tries to auto-start it and reaches
    // the 500 ms open deadline.
    world->stop();
    world->setStartFails(true);
    std::filesystem::create_directories(world->endpoint().logFolder);
    std::ofstream log(world->endpoint().logFolder / "agent.log.2026-03-01");
    for (int i = 1; i <= 45; ++i) log << "agent line " << i << "\n";
    log.close();
    co_await vpn().connect();
    const auto* notStarting = std::get_if<VpnError>(&vpn().state());
    EXPECT_TRUE(notStarting && notStarting->retryable);
    EXPECT_TRUE(notStarting && notStarting->message.startsWith(
                                   vpn_texts::kAgentNotStartingPrefix +
                                   QStringLiteral("auto-start of qor-agent failed: CreateFile timed out after 500ms") +
                                   vpn_texts::kAgentLogTailHeading + QStringLiteral("agent line 6\n")));
    EXPECT_TRUE(notStarting && notStarting->message.endsWith(QStringLiteral("\nagent line 45")));

    // An agent that is not installed is reported as not retryable (false), unlike the other agent
    // failures.
    world->setInstalled(false);
    co_await vpn().connect();
    EXPECT_EQ(vpn().state(), VpnState(VpnError{vpn_texts::kAgentNotInstalled, false}));
  });
}

TEST_F(VpnControllerTest, TheLegacyBackendRunsSingBoxItselfAndReportsItsEnd) {
  // Legacy backend in system-proxy mode: the client runs sing-box itself from the app folder made
  // in SetUp.
  app->vpn().vpnBackendProvider().set(VpnBackend::legacyLauncher);
  app->vpn().vpnModeProvider().set(SingboxMode::systemProxy);
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    // The folder is still empty, so connect fails with a non-retryable error.
    EXPECT_EQ(vpn().state(), VpnState(VpnError{vpn_texts::kSingboxMissing, false}));

    std::filesystem::create_symlink(QOR_FAKE_SINGBOX, world->root() / "app" / "sing-box");
    // The profile the backend sends this time makes the program end by itself a little later.
    json profile{{"inbounds", json::array({{{"type", "mixed"}, {"listen_port", 2080}}})},
                 {"fake_singbox", {{"exit_after_ms", 500}, {"exit_code", 3}}}};
    const json crashing{{"path", "/me/profile"}, {"status", 200}, {"body", profile}};
    co_await admin("/faults", crashing);
    co_await vpn().connect();
    EXPECT_TRUE(std::holds_alternative<VpnConnected>(vpn().state())) << stateName(vpn().state()).toStdString();
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<VpnError>(vpn().state()); }));
    // The exit code is placed into the crash message, closed by ")".
    EXPECT_EQ(vpn().state(), VpnState(VpnError{vpn_texts::kSingboxCrashedPrefix + QStringLiteral("3)"), true}));

    co_await vpn().disconnect();
    EXPECT_EQ(vpn().state(), VpnState(VpnIdle{}));
  });
  // Nothing went to the agent: no tunnel there, no kill switch.
  EXPECT_EQ(agentCalls(QStringLiteral("connect")), 0);
  EXPECT_EQ(agentCalls(QStringLiteral("kill_switch_engage")), 0);
}

TEST_F(VpnControllerTest, AChangedTransportReconnectsSilently) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await vpn().connect();
    // Changing the transport while connected stores the choice and reconnects without leaving
    // Connected. This gives a second agent connect.
    co_await vpn().setTransport(TransportPreference::direct);
    EXPECT_EQ(app->vpnSettingsStoreProvider().readTransport(), TransportPreference::direct);
    EXPECT_TRUE(std::holds_alternative<VpnConnected>(vpn().state())) << stateName(vpn().state()).toStdString();
    EXPECT_EQ(agentCalls(QStringLiteral("connect")), 2);
  });
  EXPECT_TRUE(lines(QStringLiteral("vpn")).contains(QStringLiteral("switch-transport ok: changed=true gw=Frankfurt-1 (direct)")))
      << lines(QStringLiteral("vpn")).join(u'\n').toStdString();
}

}  // namespace
}  // namespace qor::client
