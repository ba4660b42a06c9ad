// The update flow: releases announced by the real dev backend and installed through the real
// agent (a test build that trusts the dev backend's CA and the test release key) and the real
// updater; a scripted pipe plays the agent's answers the real one gives only by chance (progress
// of a given size, unknown phases, garbage, a long silence).
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent_world.h"
#include "app/providers/update_providers.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "client_fixture.h"
#include "core/updates/update_texts.h"
#include "scripted_pipe.h"
#include "test_release_key.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kMonthlyCode;
using testing::runAsync;
using testing::settle;
using testing::waitUntil;

const char* const kPage = "https://qor.example/download";
const std::string kAuthOk = "{\"ok\":true,\"result\":true}\n";
const std::string kAccepted = "{\"ok\":true,\"result\":{\"accepted\":false}}\n";
constexpr auto kWatchdog = 1200ms;

std::string statusReply(const json& status) { return json{{"ok", true}, {"result", status}}.dump() + "\n"; }

QString describe(const UpdateApplyState& state) {
  return std::visit(
      [](const auto& value) -> QString {
        using State = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<State, UpdateApplyIdle>) return QStringLiteral("idle");
        if constexpr (std::is_same_v<State, UpdateApplyStarting>) return QStringLiteral("starting");
        if constexpr (std::is_same_v<State, UpdateApplyDownloading>) {
          return QStringLiteral("downloading %1/%2").arg(value.downloadedBytes).arg(value.totalBytes);
        }
        if constexpr (std::is_same_v<State, UpdateApplyRestarting>) return QStringLiteral("restarting");
        if constexpr (std::is_same_v<State, UpdateApplyFallback>) return QStringLiteral("fallback ") + value.url;
        if constexpr (std::is_same_v<State, UpdateApplyError>) {
          return QStringLiteral("error ") + value.url.value_or(QStringLiteral("(none)"));
        }
      },
      state);
}

json unsignedRelease(const char* version) { return json{{"version", version}, {"url", kPage}}; }

json signedRelease(const char* version) {
  json release = unsignedRelease(version);
  release.update({{"package_url", "https://127.0.0.1/qor.zip"},
                  {"package_sha256", std::string(64, 'a')},
                  {"package_sig", std::string(128, 'b')}});
  return release;
}

class UpdateApplyTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    if (!testing::AgentWorld::available()) GTEST_SKIP() << "the agent or the fake tunnel program is not built";
    testing::ensureApplication();
    // Made, not started: its stand-ins and its pipe; tests start an agent when they need one.
    world.emplace();
    vpnOverrides.agentEndpoint = world->endpoint();
    vpnOverrides.agentTiming = AgentTiming{.openDeadline = 300ms, .startDeadline = 500ms};
    updateOverrides.checkTiming = UpdateCheckTiming{.pollPeriod = 1h};
    // Scaled down in proportion: one status request that finds the agent gone (the open deadline,
    // then a start attempt and its wait) ends well within the watchdog, as 5 s + 8 s do within 120 s.
    updateOverrides.applyTiming = UpdateApplyTiming{.statusPoll = 40ms, .watchdog = kWatchdog};
  }

  void TearDown() override {
    if (!app) return;
    // The flow stops polling, and stops talking to the message area, before they go.
    flow().dispose();
    app->updates().updateApplyListenerProvider().setMessageHost(nullptr);
  }

  // The backend, the container, and the flow followed by the recording message area.
  void begin(nlohmann::json seed = json::object(), QStringList backendArguments = {}) {
    startBackend(std::move(seed), std::move(backendArguments));
    if (!backend) return;
    // Before the listener, which resets a fallback to idle as soon as it sees it.
    QObject::connect(&flow(), &UpdateApplyController::changed, &flow(), [this] { states << describe(flow().state()); });
    app->updates().updateApplyListenerProvider().setMessageHost(&messages);
  }

  // A scripted agent instead of the real one, given before begin().
  testing::ScriptedPipe& scriptAgent() {
    scripted.emplace(world->root() / "scripted.sock");
    AgentEndpoint endpoint = world->endpoint();
    endpoint.pipe = scripted->path();
    vpnOverrides.agentEndpoint = endpoint;
    writeToken();
    return *scripted;
  }

  // The scripted agent accepts, a signed release is announced (once) and the flow started.
  QCoro::Task<void> startScriptedDownload() {
    scripted->script(kAuthOk, kAccepted);
    const json release = signedRelease("0.1.40");
    if (!discovery().state()) {
      EXPECT_TRUE(co_await announce(release));
    }
    co_await flow().start();
  }

  // A token file as the agent leaves it, so the client goes on to the pipe.
  void writeToken() {
    const auto file = *world->endpoint().tokenFile;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "left-behind-token";
  }

  UpdateApplyController& flow() {
    discovery();
    return app->updates().updateApplyProvider();
  }
  UpdateCheckController& discovery() { return app->updates().startDiscovery(); }

  // Publishes a release and waits until discovery has announced it.
  QCoro::Task<bool> announce(json manifest, std::optional<QString> packageFile = std::nullopt) {
    const QString version = QString::fromStdString(manifest["version"].get<std::string>());
    json release{{"manifest", std::move(manifest)}};
    if (packageFile) release["package_file"] = packageFile->toStdString();
    const QByteArray method = "POST";
    co_await backend->admin(method, QStringLiteral("/releases"), std::move(release));
    co_return co_await waitUntil(
        [&] { return discovery().state() && discovery().state()->update.version == version; }, 5s);
  }

  std::string updaterLog() const {
    std::ifstream log(world->endpoint().logFolder / "updater.log");
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  }

  int requestsOf(const std::string& method) const {
    const auto methods = scripted->methods();
    return static_cast<int>(std::count(methods.begin(), methods.end(), method));
  }

  std::optional<testing::AgentWorld> world;
  std::optional<testing::ScriptedPipe> scripted;
  testing::RecordingMessageHost messages;
  QStringList states;
};

TEST_F(UpdateApplyTest, WithoutAnAgentBackendOrASignedPackageTheDownloadPageOpensInstead) {
  begin();
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> {
    // The legacy launcher runs the tunnel: the agent is not asked, whatever the release brings.
    app->vpn().vpnBackendProvider().set(VpnBackend::legacyLauncher);
    const json release = signedRelease("0.1.40");
    EXPECT_TRUE(co_await announce(release));
    co_await flow().start();
    // The agent backend with a release that has no signature.
    app->vpn().vpnBackendProvider().set(VpnBackend::qorAgent);
    const json unsignedOne = unsignedRelease("0.1.41");
    EXPECT_TRUE(co_await announce(unsignedOne));
    co_await flow().start();
  });
  const QString fallback = QStringLiteral("fallback ") + QString::fromUtf8(kPage);
  EXPECT_EQ(states, (QStringList{fallback, QStringLiteral("idle"), fallback, QStringLiteral("idle")}));
  const QString text = update_texts::kAutoUpdateUnavailable;
  EXPECT_EQ(messages.calls, (QStringList{QStringLiteral("clear"), text, QStringLiteral("clear"), text}));
  EXPECT_EQ(messages.current->duration, TransientMessage::kDefaultDuration);
  EXPECT_EQ(opener->opened, (std::vector<QUrl>{QUrl(QString::fromUtf8(kPage)), QUrl(QString::fromUtf8(kPage))}));
  EXPECT_TRUE(world->systemctlCalls().isEmpty());
}

TEST_F(UpdateApplyTest, OnlyHttpsDownloadPagesAreOpened) {
  begin();
  if (!backend) return;
  const char* const pages[] = {"http://qor.example/download", "file:///etc/passwd", "javascript:alert(1)",
                               "tg://resolve?domain=qor", "qor.example/download"};
  runAsync([&]() -> QCoro::Task<void> {
    app->vpn().vpnBackendProvider().set(VpnBackend::legacyLauncher);
    int patch = 40;
    for (const char* page : pages) {
      json release = unsignedRelease(("0.1." + std::to_string(patch++)).c_str());
      release["url"] = page;
      EXPECT_TRUE(co_await announce(release)) << page;
      co_await flow().start();
    }
  });
  // The user is told, as always; the page just does not open.
  EXPECT_EQ(messages.calls.count(update_texts::kAutoUpdateUnavailable), static_cast<qsizetype>(std::size(pages)));
  EXPECT_TRUE(opener->opened.empty()) << opener->opened.front().toString().toStdString();
}

TEST_F(UpdateApplyTest, AnAgentThatIsNotInstalledOrDoesNotStartSendsTheUserToTheDownloadPage) {
  writeToken();
  begin();
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> {
    const json release = signedRelease("0.1.40");
    EXPECT_TRUE(co_await announce(release));
    world->setInstalled(false);
    co_await flow().start();
    world->setInstalled(true);
    world->setStartFails(true);
    co_await flow().start();
  });
  const QString fallback = QStringLiteral("fallback ") + QString::fromUtf8(kPage);
  EXPECT_EQ(states, (QStringList{QStringLiteral("starting"), fallback, QStringLiteral("idle"), QStringLiteral("starting"),
                                 fallback, QStringLiteral("idle")}));
  const QString text = update_texts::kAgentUnavailable;
  EXPECT_EQ(messages.calls, (QStringList{QStringLiteral("clear"), text, QStringLiteral("clear"), text}));
  EXPECT_EQ(opener->opened.size(), 2u);
  // Not installed: nothing to start; then installed, and its start failed.
  EXPECT_EQ(world->systemctlCalls().filter(QStringLiteral("start")).size(), 1);
}

TEST_F(UpdateApplyTest, ARefusedRequestEndsInTheErrorWhoseDownloadActionOpensThePage) {
  world->start();
  begin();
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> {
    json release = signedRelease("0.1.40");
    // The real agent downloads over HTTPS only.
    release["package_url"] = "http://127.0.0.1/qor.zip";
    EXPECT_TRUE(co_await announce(release));
    co_await flow().start();
  });
  EXPECT_EQ(states, (QStringList{QStringLiteral("starting"), QStringLiteral("error ") + QString::fromUtf8(kPage)}));
  EXPECT_EQ(messages.calls, (QStringList{QStringLiteral("clear"), update_texts::kUpdateFailed}));
  ASSERT_TRUE(messages.current && messages.current->action);
  // It stays until the user acts on it.
  EXPECT_EQ(messages.current->duration, std::nullopt);
  EXPECT_EQ(messages.current->action->label, QStringLiteral("Скачать"));
  EXPECT_TRUE(opener->opened.empty());
  messages.current->action->run();
  EXPECT_EQ(opener->opened, std::vector<QUrl>{QUrl(QString::fromUtf8(kPage))});
}

TEST_F(UpdateApplyTest, ProgressIsFollowedUntilTheAgentLeavesThePipeForTheUpdater) {
  auto& agent = scriptAgent();
  begin();
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> {
    co_await startScriptedDownload();
    // Accepted, whatever "accepted" said.
    EXPECT_EQ(describe(flow().state()), QStringLiteral("downloading 0/0"));

    agent.script(kAuthOk,
                 statusReply({{"phase", "downloading"}, {"downloaded_bytes", 10}, {"total_bytes", 100}}));
    EXPECT_TRUE(co_await waitUntil([&] { return describe(flow().state()) == QStringLiteral("downloading 10/100"); }));
    // Pressing the update control again changes nothing.
    co_await flow().start();

    // A phase the client does not name, then an answer that is no object (the same as "idle"):
    // each re-arms the watchdog, so two watchdog periods pass without an error.
    agent.script(kAuthOk, statusReply({{"phase", "verifying"}}));
    co_await settle(kWatchdog + 100ms);
    agent.script(kAuthOk, statusReply("busy"));
    co_await settle(kWatchdog + 100ms);
    EXPECT_EQ(describe(flow().state()), QStringLiteral("downloading 10/100"));

    // The updater stops the agent: its pipe goes, and the service is not there to start.
    world->setInstalled(false);
    scripted.reset();
    EXPECT_TRUE(co_await waitUntil([&] { return describe(flow().state()) == QStringLiteral("restarting"); }));
    const int after = static_cast<int>(states.size());
    co_await settle(300ms);
    // Nothing more is asked once restarting.
    EXPECT_EQ(states.size(), after);
  });
  EXPECT_EQ(states.first(), QStringLiteral("starting"));
  EXPECT_EQ(states.last(), QStringLiteral("restarting"));
  EXPECT_FALSE(states.join(u',').contains(QStringLiteral("error")));
  EXPECT_EQ(messages.calls.mid(0, 2), (QStringList{QStringLiteral("clear"), update_texts::kDownloading}));
  EXPECT_EQ(messages.calls.mid(messages.calls.size() - 2),
            (QStringList{QStringLiteral("clear"), update_texts::kRestarting}));
  ASSERT_TRUE(messages.current);
  EXPECT_EQ(messages.current->duration, std::chrono::seconds(600));
}

TEST_F(UpdateApplyTest, TheAgentsLastWordEndsTheFlow) {
  const struct {
    json status;
    const char* end;
  } cases[] = {
      {{{"phase", "applying"}, {"version", "0.1.40"}}, "restarting"},
      {{{"phase", "failed"}, {"error", "signature mismatch"}}, "error https://qor.example/download"},
  };
  auto& agent = scriptAgent();
  begin();
  if (!backend) return;
  for (const auto& c : cases) {
    states.clear();
    runAsync([&]() -> QCoro::Task<void> {
      co_await startScriptedDownload();
      agent.script(kAuthOk, statusReply(c.status));
      EXPECT_TRUE(co_await waitUntil([&] { return describe(flow().state()) == QString::fromUtf8(c.end); }))
          << describe(flow().state()).toStdString();
    });
    flow().reset();
  }
}

TEST_F(UpdateApplyTest, GarbageForTheWholeWatchdogTimeEndsInTheErrorWithTheDownloadAction) {
  auto& agent = scriptAgent();
  begin();
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> {
    co_await startScriptedDownload();
    agent.script(kAuthOk, "this is not json\n");
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<UpdateApplyError>(flow().state()); }, 3s));
    // A request already on its way when the error came still reaches the pipe.
    co_await settle(200ms);
    const int asked = requestsOf("update.status");
    co_await settle(200ms);
    // The poll ended with the error.
    EXPECT_EQ(requestsOf("update.status"), asked);
  });
  EXPECT_EQ(states, (QStringList{QStringLiteral("starting"), QStringLiteral("downloading 0/0"),
                                 QStringLiteral("error ") + QString::fromUtf8(kPage)}));
  ASSERT_TRUE(messages.current && messages.current->action);
  EXPECT_EQ(messages.current->text, update_texts::kUpdateFailed);
  EXPECT_EQ(messages.current->action->label, QStringLiteral("Скачать"));
}

std::map<std::string, std::string> keyValueLines(const QString& text) {
  std::map<std::string, std::string> values;
  for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
    const qsizetype space = line.indexOf(u' ');
    if (space > 0) values[line.left(space).toStdString()] = line.mid(space + 1).trimmed().toStdString();
  }
  return values;
}

void writeFile(const std::filesystem::path& path, const std::string& text, bool executable = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

TEST_F(UpdateApplyTest, ASignedReleaseGoesFromTheBackendThroughTheAgentToTheUpdater) {
  // The release: a new client, a new agent and the real updater, packed and signed with the test key.
  const auto root = world->root();
  const std::string journal = (root / "journal").string();
  writeFile(root / "release/qor_client", "#!/bin/sh\necho 'client relaunched' >> '" + journal + "'\n", true);
  writeFile(root / "release/agent/QOR.Agent", "agent 0.1.40", true);
  writeFile(root / "release/agent/VERSION", "0.1.40");
  std::filesystem::create_directories(root / "packages");
  std::filesystem::copy_file(QOR_UPDATER_BINARY, root / "release/agent/qor-updater");
  writeFile(root / "release-key.txt", qor::testing::kTestReleaseSeedHex);
  QProcess release;
  release.start(QStringLiteral(QOR_RELEASE_BINARY),
                {QString::fromStdString((root / "release").string()), QString::fromStdString((root / "release-key.txt").string()),
                 QString::fromStdString((root / "packages/qor-0.1.40.zip").string()), QStringLiteral("0.1.40")});
  ASSERT_TRUE(release.waitForFinished(30000));
  const auto signature = keyValueLines(QString::fromUtf8(release.readAllStandardOutput()));
  ASSERT_EQ(signature.count("sig"), 1u) << release.readAllStandardError().toStdString();
  // Sent slowly enough (in about a second and a half) that the progress can be seen.
  const auto packageSize = std::filesystem::file_size(root / "packages/qor-0.1.40.zip");
  const QString rate = QString::number(std::max<std::uintmax_t>(packageSize * 2 / 3 / 1024, 1));

  begin(json{{"keys", json::array({{{"code", kMonthlyCode.toStdString()}, {"plan", "monthly"}}})}},
        {QStringLiteral("--packages-dir"), QString::fromStdString((root / "packages").string()),
         QStringLiteral("--download-rate"), rate});
  if (!backend) return;
  // The test build of the agent trusts the dev backend's CA, and runs from a throw-away installation.
  std::filesystem::copy_file(backend->settings().backendCaFile.toStdString(),
                             std::filesystem::path(QOR_CLIENT_TEST_AGENT).parent_path() / "update-ca.pem",
                             std::filesystem::copy_options::overwrite_existing);
  world->startInstalled(QOR_CLIENT_TEST_AGENT);

  runAsync(
      [&]() -> QCoro::Task<void> {
        // A tunnel is up while the update runs.
        EXPECT_TRUE(co_await signInWithCode(kMonthlyCode));
        co_await app->vpn().vpnControllerProvider().connect();
        EXPECT_TRUE(std::holds_alternative<VpnConnected>(app->vpn().vpnControllerProvider().state()));

        const json manifest{{"version", "0.1.40"}, {"url", kPage}, {"package_sig", signature.at("sig")}};
        const std::optional<QString> packageFile = QStringLiteral("qor-0.1.40.zip");
        EXPECT_TRUE(co_await announce(manifest, packageFile));
        EXPECT_TRUE(discovery().state() && discovery().state()->update.hasPackage());
        co_await flow().start();
        EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<UpdateApplyRestarting>(flow().state()); },
                                       30s))
            << describe(flow().state()).toStdString() << "\n"
            << world->agentLog();
        // The updater swaps the release in, restarts the service and relaunches the client.
        EXPECT_TRUE(co_await waitUntil([&] { return updaterLog().find("update applied successfully") != std::string::npos; },
                                       30s))
            << updaterLog() << world->journal().join(u'\n').toStdString();
        // The relaunched client is started detached: its first line may come after the updater's last.
        EXPECT_TRUE(co_await waitUntil([&] { return world->journal().contains(QStringLiteral("client relaunched")); }, 10s))
            << world->journal().join(u'\n').toStdString();
      },
      90s);

  ASSERT_GE(states.size(), 3);
  EXPECT_EQ(states.first(), QStringLiteral("starting"));
  EXPECT_EQ(states.last(), QStringLiteral("restarting"));
  // At least one answer came while the package was partly there.
  const bool partway = std::any_of(states.begin(), states.end(), [&](const QString& state) {
    if (!state.startsWith(QStringLiteral("downloading "))) return false;
    const QStringList counts = state.mid(12).split(u'/');
    return counts.size() == 2 && counts[1].toULongLong() == packageSize && counts[0].toULongLong() > 0 &&
           counts[0].toULongLong() < packageSize;
  });
  EXPECT_TRUE(partway) << states.join(u',').toStdString();
  EXPECT_FALSE(states.join(u',').contains(QStringLiteral("error")));

  // While downloading, the user learns the VPN will be down for a moment; then that QOR restarts.
  EXPECT_TRUE(messages.calls.contains(update_texts::kDownloading + update_texts::kDownloadingVpnNote));
  EXPECT_EQ(messages.calls.last(), update_texts::kRestarting);

  std::ifstream version(world->installFolder() / "agent/VERSION");
  std::string installed;
  std::getline(version, installed);
  EXPECT_EQ(installed, "0.1.40");
}

}  // namespace
}  // namespace qor::client
