/*
 * Runs a dbus-daemon child process that prints its bus address on standard output. startDetached
 * reads that first line, and start also exports it as DBUS_SESSION_BUS_ADDRESS for this process.
 * The destructor terminates the daemon and kills it if it has not ended after three seconds.
 */
#include "private_session_bus.h"

#include <QStandardPaths>

namespace qor::client::testing {

bool PrivateSessionBus::start() {
  if (!startDetached()) return false;
  qputenv("DBUS_SESSION_BUS_ADDRESS", _address);
  return true;
}

bool PrivateSessionBus::startDetached() {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) return false;
  _daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!_daemon.waitForStarted(5000) || !_daemon.waitForReadyRead(5000)) return false;
  _address = _daemon.readLine().trimmed();
  return !_address.isEmpty();
}

PrivateSessionBus::~PrivateSessionBus() {
  if (_daemon.state() == QProcess::NotRunning) return;
  _daemon.terminate();
  if (!_daemon.waitForFinished(3000)) _daemon.kill();
  _daemon.waitForFinished(1000);
}

}  // namespace qor::client::testing
