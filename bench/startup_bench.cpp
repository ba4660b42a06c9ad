// Start-up of the desktop app against a bare Qt Quick window, both offscreen in the same run:
// the time from starting the program to its first frame (target: at most 2× the bare window) and
// the resident memory once it has settled (target: at most 1.5×). The app starts with a stored
// session (signed in through the real flow into a private keyring) and a reachable dev backend.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/providers/provider_container.h"
#include "async_test.h"
#include "core/storage/secure_store.h"
#include "core/storage/settings_preferences_store.h"
#include "dev_backend.h"
#include "private_keyring.h"

namespace {

using namespace qor::client;

constexpr int kRounds = 5;
// Time the app has after its first frame to finish its start-up work before its memory is read.
constexpr int kSettleMilliseconds = 3000;
const QString kCode = QStringLiteral("QOR-BNCH-MNTH-KEY2");

struct Sample {
  double firstFrameMs = 0;
  double residentMiB = 0;
};

double residentMiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return 0;
}

// Starts the program, waits for its "first frame shown" line, lets it settle, reads its memory.
std::optional<Sample> measure(const QString& program, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  process.start(program, {});
  QByteArray output;
  std::optional<Sample> sample;
  while (process.waitForReadyRead(10000)) {
    output += process.readAll();
    if (output.contains("first frame shown")) {
      sample = Sample{.firstFrameMs = static_cast<double>(clock.nsecsElapsed()) / 1e6};
      break;
    }
  }
  if (sample) {
    QThread::msleep(kSettleMilliseconds);
    sample->residentMiB = residentMiB(process.processId());
  } else {
    std::fprintf(stderr, "%s showed no first frame:\n%s\n", qPrintable(program), output.constData());
  }
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
  process.waitForFinished(2000);
  output += process.readAll();
  if (qEnvironmentVariableIsSet("QOR_BENCH_VERBOSE")) std::fprintf(stderr, "%s\n", output.constData());
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Signs in through the real flow so the keyring and the settings file hold a session, as after
// an earlier run of the app.
bool storeSession(const ClientSettings& settings) {
  bool stored = false;
  qor::client::testing::runAsync([&]() -> QCoro::Task<void> {
    ProviderOverrides overrides;
    overrides.settings = settings;
    overrides.secureStore = makeSystemSecureStore();
    overrides.preferencesStore = std::make_shared<SettingsPreferencesStore>();
    ProviderContainer app(std::move(overrides));
    auto& redeem = app.accessRedeemControllerProvider();
    co_await redeem.redeem(kCode, app.deviceFingerprint().compute());
    const auto loaded = co_await app.sessionStoreProvider().load();
    stored = loaded && *loaded;
  }, std::chrono::seconds(60));
  return stored;
}

}  // namespace

int main(int argc, char* argv[]) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  qor::client::testing::PrivateKeyring keyring;
  if (!keyring.start()) {
    std::fprintf(stderr, "needs dbus-daemon and gnome-keyring-daemon\n");
    return 1;
  }
  QCoreApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("QOR"));
  QCoreApplication::setApplicationName(QStringLiteral("qor_client"));

  nlohmann::json seed = {{"keys", nlohmann::json::array({{{"code", kCode.toStdString()}, {"plan", "monthly"}}})}};
  auto backend = qor::client::testing::DevBackend::start({.seed = seed});
  if (!backend) {
    std::fprintf(stderr, "the dev backend is not part of this build\n");
    return 1;
  }
  const ClientSettings settings = backend->settings();
  if (!storeSession(settings)) {
    std::fprintf(stderr, "could not sign in to store a session\n");
    return 1;
  }

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  environment.insert(QStringLiteral("QOR_DEV_BACKEND_ORIGIN"), settings.backendOrigin.toString());
  environment.insert(QStringLiteral("QOR_DEV_BACKEND_CA_FILE"), settings.backendCaFile);

  std::vector<double> appStart, appMemory, bareStart, bareMemory;
  for (int round = 0; round < kRounds; ++round) {
    const auto bare = measure(QStringLiteral(QOR_BARE_WINDOW), environment);
    const auto app = measure(QStringLiteral(QOR_CLIENT_BINARY), environment);
    if (!bare || !app) return 1;
    bareStart.push_back(bare->firstFrameMs);
    bareMemory.push_back(bare->residentMiB);
    appStart.push_back(app->firstFrameMs);
    appMemory.push_back(app->residentMiB);
  }
  // Lets the backend's request log reach this process before it is read.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  const int validations = backend->countRequests(QStringLiteral("GET /me/access-key"));

  const double startRatio = median(appStart) / median(bareStart);
  const double memoryRatio = median(appMemory) / median(bareMemory);
  std::printf("start to first frame (median of %d): qor_client %.0f ms, bare window %.0f ms\n", kRounds,
              median(appStart), median(bareStart));
  std::printf("resident memory after start-up:     qor_client %.1f MiB, bare window %.1f MiB\n", median(appMemory),
              median(bareMemory));
  std::printf("start ratio  %.2fx (target <= 2.0x)  %s\n", startRatio, startRatio <= 2.0 ? "ok" : "OVER");
  std::printf("memory ratio %.2fx (target <= 1.5x)  %s\n", memoryRatio, memoryRatio <= 1.5 ? "ok" : "OVER");
  std::printf("stored-session validations seen by the backend: %d of %d starts\n", validations, kRounds);
  return 0;
}
