#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include "private_session_bus.h"

namespace qor::client::testing {

// A private D-Bus session with a keyring daemon on it, each ended by its process id. start() points
// this process (and the programs it starts afterwards) at that session.
class PrivateKeyring {
 public:
  PrivateKeyring() = default;
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  ~PrivateKeyring();

  // False when dbus-daemon or gnome-keyring-daemon is missing or does not come up.
  bool start();
  QByteArray busAddress() const { return _bus.address(); }

 private:
  bool _waitForSecretService();

  QTemporaryDir _home;
  // Declared first: the keyring daemon ends before its bus.
  PrivateSessionBus _bus;
  QProcess _keyring;
};

}  // namespace qor::client::testing
