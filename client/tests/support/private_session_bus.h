#pragma once

#include <QByteArray>
#include <QProcess>

namespace qor::client::testing {

// A D-Bus session bus of the test's own (dbus-daemon), ended by its process id. start() points
// this process at it, so call it before anything here talks to D-Bus.
class PrivateSessionBus {
 public:
  PrivateSessionBus() = default;
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus();

  // False when dbus-daemon is missing or does not come up.
  bool start();
  QByteArray address() const { return _address; }

 private:
  QProcess _daemon;
  QByteArray _address;
};

}  // namespace qor::client::testing
