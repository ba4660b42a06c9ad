#pragma once

#include <QByteArray>
#include <QProcess>

namespace qor::client::testing {

// A D-Bus bus of the test's own (dbus-daemon with the session configuration), ended by its process
// id. start() points this process's session bus at it, so call it before anything here talks to
// D-Bus; startDetached() only makes it, for a test that connects to it by address (a stand-in
// system bus, where any connection may own logind's name).
class PrivateSessionBus {
 public:
  PrivateSessionBus() = default;
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus();

  // False when dbus-daemon is missing or does not come up.
  bool start();
  bool startDetached();
  QByteArray address() const { return _address; }

 private:
  QProcess _daemon;
  QByteArray _address;
};

}  // namespace qor::client::testing
