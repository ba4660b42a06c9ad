#include "private_keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace qor::client::testing {

bool PrivateKeyring::start() {
  const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (dbus.isEmpty() || keyring.isEmpty() || !_home.isValid()) return false;

  _bus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!_bus.waitForStarted(5000) || !_bus.waitForReadyRead(5000)) return false;
  _address = _bus.readLine().trimmed();
  if (_address.isEmpty()) return false;
  // Set before anything in this process talks to D-Bus, so Qt connects to this bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS", _address);

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(_address));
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
  for (QProcess* process : {&_keyring, &_bus}) {
    if (process->state() == QProcess::NotRunning) continue;
    process->terminate();
    if (!process->waitForFinished(3000)) process->kill();
    process->waitForFinished(1000);
  }
}

// The daemon serves once it owns the Secret Service name on the bus.
bool PrivateKeyring::_waitForSecretService() {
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

}  // namespace qor::client::testing
