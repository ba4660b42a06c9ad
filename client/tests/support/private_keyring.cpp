#include "private_keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

namespace qor::client::testing {

bool PrivateKeyring::start() {
  const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (keyring.isEmpty() || !_home.isValid() || !_bus.start()) return false;

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(_bus.address()));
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

PrivateKeyring::~PrivateKeyring() {
  if (_keyring.state() == QProcess::NotRunning) return;
  _keyring.terminate();
  if (!_keyring.waitForFinished(3000)) _keyring.kill();
  _keyring.waitForFinished(1000);
}

// The daemon serves once it owns the Secret Service name on the bus.
bool PrivateKeyring::_waitForSecretService() {
  // A connection of its own: Qt's session bus connection may still point at an earlier bus.
  const QString name = QStringLiteral("private-keyring-wait");
  const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(_bus.address()), name);
  const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(name); });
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

}  // namespace qor::client::testing
