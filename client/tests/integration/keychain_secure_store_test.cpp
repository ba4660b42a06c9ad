#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QThread>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "async_test.h"
#include "core/storage/keychain_secure_store.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/session_store.h"

namespace qor::client {
namespace {

// A private D-Bus session with a keyring daemon on it, each ended by its process id.
class PrivateKeyring {
 public:
  bool start() {
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (dbus.isEmpty() || keyring.isEmpty() || !_home.isValid()) return false;

    _bus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!_bus.waitForStarted(5000) || !_bus.waitForReadyRead(5000)) return false;
    const QByteArray address = _bus.readLine().trimmed();
    if (address.isEmpty()) return false;
    // Set before anything in this process talks to D-Bus, so Qt connects to this bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    environment.insert(QStringLiteral("HOME"), _home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _home.path());
    _keyring.setProcessEnvironment(environment);
    // --unlock reads the login keyring's password from standard input and creates it unlocked.
    _keyring.start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                             QStringLiteral("--components=secrets")});
    if (!_keyring.waitForStarted(5000)) return false;
    // Without an event loop running, the password reaches the daemon only when waited for.
    _keyring.write("test-password");
    _keyring.waitForBytesWritten(5000);
    _keyring.closeWriteChannel();
    return _waitForSecretService();
  }

  ~PrivateKeyring() {
    for (QProcess* process : {&_keyring, &_bus}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(3000)) process->kill();
      process->waitForFinished(1000);
    }
  }

 private:
  // The daemon serves once it owns the Secret Service name on the bus.
  bool _waitForSecretService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
      if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
        return true;
      }
      QThread::msleep(50);
    }
    return false;
  }

  QTemporaryDir _home;
  QProcess _bus;
  QProcess _keyring;
};

TEST(KeychainSecureStore, StoresAndReadsASessionThroughTheSecretService) {
  testing::ensureApplication();
  PrivateKeyring keyring;
  if (!keyring.start()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not available";

  testing::runAsync([&]() -> QCoro::Task<void> {
    KeychainSecureStore secure(QStringLiteral("qor-test"));
    MemoryPreferencesStore preferences;
    SessionStore store(secure, preferences);
    const PersistedSession session{.token = QStringLiteral("access-token"),
                                   .accessKeyId = QStringLiteral("key_1"),
                                   .deviceId = QStringLiteral("dev_1"),
                                   .accessCode = QStringLiteral("QOR-AB23-CDEF-GH34"),
                                   .refreshToken = QStringLiteral("refresh-token")};
    const auto saved = co_await store.save(session);
    EXPECT_TRUE(saved) << (saved ? std::string() : saved.error().message.toStdString());
    EXPECT_FALSE(preferences.values().contains(QStringLiteral("qor.session.token")));

    const auto loaded = co_await store.load();
    EXPECT_TRUE(loaded && *loaded && **loaded == session);

    EXPECT_TRUE(co_await store.clear());
    const auto token = co_await secure.read(QStringLiteral("qor.session.token"));
    EXPECT_TRUE(token && !*token);
  });
}

}  // namespace
}  // namespace qor::client
