// The desktop app's layers below the views, on Windows, through a whole session: the Windows agent
// runs in the foreground with the fake tunnel program, the development backend runs on the Linux
// side (with_dev_backend.py names it in QOR_TEST_BACKEND_ORIGIN and QOR_TEST_BACKEND_CA_FILE).
#include <windows.h>
// After windows.h, whose definitions it needs.
#include <wincred.h>

#include <QUuid>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/providers/provider_container.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/session_keys.h"
#include "core/storage/windows_credential_store.h"
#include "win_test_support.h"

namespace qor::client {
namespace {

using nlohmann::json;
using windows_testing::eventually;
using windows_testing::PipeClient;
using windows_testing::Program;
using windows_testing::TempFolder;

// The seeded key of walk_seed.json.
const QString kCode = QStringLiteral("QOR-WNDS-MNTH-KEY2");

// The agent in the foreground with a private data folder and pipe and the in-memory filter engine.
class WindowsAgent {
 public:
  WindowsAgent()
      : _program(QOR_AGENT_EXE, {L"--foreground"},
                 {{L"PROGRAMDATA", (_root.path() / "ProgramData").wstring()},
                  {L"QOR_AGENT_PIPE", _pipe},
                  {L"QOR_SINGBOX_EXE", QOR_FAKE_SINGBOX_EXE},
                  {L"QOR_FILTER_ENGINE", L"memory"},
                  {L"NO_COLOR", L"1"}},
                 _root.path() / "agent.out") {}

  bool ready() {
    return eventually([&] { return log().find("token issued for session") != std::string::npos; });
  }
  std::string log() const { return _program.output(); }

  AgentEndpoint endpoint() const {
    return AgentEndpoint{.pipe = _pipe,
                         .tokenFile = windows_testing::local_app_data() / "com.qor" / "agent.tok",
                         .logFolder = _root.path() / "ProgramData" / "QOR" / "logs"};
  }

  // The agent's "state" result, asked over a connection of its own.
  json state() {
    auto client = PipeClient::connect(_pipe);
    if (!client) return nullptr;
    const std::string token = windows_testing::read_file(*endpoint().tokenFile);
    client->ask(R"({"method":"auth","params":{"token":")" + token + "\"}}");
    const json reply = json::parse(client->ask(R"({"method":"state"})"), nullptr, false);
    return reply.is_object() ? reply.value("result", json()) : json();
  }

 private:
  TempFolder _root;
  std::wstring _pipe = windows_testing::unique_pipe_name();
  Program _program;
};

TEST(WindowsWalk, SignsInKeepsTheSessionInTheCredentialStoreAndConnectsThroughThePipe) {
  const QString origin = qEnvironmentVariable("QOR_TEST_BACKEND_ORIGIN");
  if (origin.isEmpty()) GTEST_SKIP() << "no development backend (run through with_dev_backend.py)";
  testing::ensureApplication();
  WindowsAgent agent;
  ASSERT_TRUE(agent.ready()) << agent.log();

  ClientSettings settings = ClientSettings::fromBuild();
  settings.backendOrigin = QUrl(origin);
  settings.backendCaFile = qEnvironmentVariable("QOR_TEST_BACKEND_CA_FILE");
  // Entries of their own, so that the user's own entries and those of other runs stay apart.
  const QString service = QStringLiteral("qor-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto secure = std::make_shared<WindowsCredentialStore>(service);
  ProviderOverrides overrides;
  overrides.settings = settings;
  overrides.timing = AccessTiming{.readinessAttempts = 40,
                                  .readinessInterval = std::chrono::milliseconds(50),
                                  .loginPollInterval = std::chrono::milliseconds(50),
                                  .keyWatcherPeriod = std::chrono::milliseconds(100)};
  overrides.secureStore = secure;
  overrides.preferencesStore = std::make_shared<MemoryPreferencesStore>();
  overrides.vpn.agentEndpoint = agent.endpoint();
  ProviderContainer app(std::move(overrides));

  testing::runAsync(
      [&]() -> QCoro::Task<void> {
        auto& redeem = app.accessRedeemControllerProvider();
        co_await redeem.redeem(kCode, app.deviceFingerprint().compute());
        EXPECT_TRUE(std::holds_alternative<RedeemEnrolled>(redeem.phase()));
        // The session's secrets are in the user's credentials, under the app's entry names.
        const auto token = co_await secure->read(session_keys::token);
        EXPECT_TRUE(token && token->has_value() && !(*token)->isEmpty());
        CREDENTIALW* credential = nullptr;
        EXPECT_TRUE(::CredReadW(secure->targetName(session_keys::token).toStdWString().c_str(), CRED_TYPE_GENERIC, 0,
                                &credential));
        if (credential != nullptr) ::CredFree(credential);
        const auto stored = co_await app.sessionStoreProvider().load();
        EXPECT_TRUE(stored && stored->has_value());

        VpnController& vpn = app.vpn().vpnControllerProvider();
        co_await vpn.connect();
        EXPECT_TRUE(std::holds_alternative<VpnConnected>(vpn.state()));
        const json connected = agent.state();
        EXPECT_EQ(connected.value("state", ""), "connected") << connected;
        EXPECT_EQ(connected.value("kill_switch_engaged", false), true) << connected;

        co_await vpn.disconnect();
        EXPECT_TRUE(std::holds_alternative<VpnIdle>(vpn.state()));
        EXPECT_EQ(agent.state(), (json{{"kill_switch_engaged", false}, {"state", "idle"}}));

        co_await app.sessionStoreProvider().clear();
      },
      std::chrono::seconds(90));
  const std::string log = agent.log();
  EXPECT_NE(log.find("connect ok"), std::string::npos) << log;
  const auto released = log.find("kill-switch disengaged on demand");
  EXPECT_NE(released, std::string::npos) << log;
  EXPECT_LT(released, log.find("stopping sing-box")) << log;
}

}  // namespace
}  // namespace qor::client
