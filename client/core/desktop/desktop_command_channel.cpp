/*
 * Serves the desktop channel: each connecting peer sends one line, which is decoded into a
 * DesktopMessage, acknowledged with "ok" when valid, and handed to the activation or command
 * handler. Each connection is limited in time and in line length, and a socket left by a program
 * that is gone is cleared before serving.
 */
#include "core/desktop/desktop_command_channel.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>


namespace qor::client {

namespace {

// Commands kept for a handler that is not there yet.
constexpr std::size_t kWaitingLimit = 8;

const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");

// Whether a program still answers on the socket.
bool someoneServes(const QString& name) {
  QLocalSocket probe;
  probe.connectToServer(name);
  // Waits up to one second; no connection within it counts as nobody serving the name.
  return probe.waitForConnected(1000);
}

}  // namespace

DesktopCommandChannel::DesktopCommandChannel() {
  _server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&_server, &QLocalServer::newConnection, this, &DesktopCommandChannel::_accept);
}

DesktopCommandChannel::~DesktopCommandChannel() { _server.close(); }

bool DesktopCommandChannel::listen(const QString& name) {
  if (_server.listen(name)) return true;
  // Only an address-in-use failure with nobody answering is taken as a leftover socket; it is
  // removed and listening is tried once more.
  if (_server.serverError() != QAbstractSocket::AddressInUseError || someoneServes(name)) return false;
  QLocalServer::removeServer(name);
  return _server.listen(name);
}

void DesktopCommandChannel::setCommandHandler(std::function<void(const QString&)> handler) {
  _command = std::move(handler);
  // Commands queued before any handler existed run now, oldest first; the loop stops if the
  // handler is cleared meanwhile.
  while (_command && !_waiting.empty()) {
    const QString command = _waiting.front();
    _waiting.pop_front();
    _command(command);
  }
}

void DesktopCommandChannel::deliver(const QString& command) { _dispatch(DesktopMessage::runCommand(command)); }

void DesktopCommandChannel::_accept() {
  while (QLocalSocket* peer = _server.nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // A peer that never finishes its line is cut off after kPeerLimit; the timer has the peer as
    // its context, so it goes away with the peer.
    QTimer::singleShot(kPeerLimit, peer, [peer] { peer->abort(); });
    // One byte over the limit lets a line longer than kLineLimit show up as bytesAvailable() >
    // kLineLimit below.
    peer->setReadBufferSize(kLineLimit + 1);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > kLineLimit) peer->abort();
        return;
      }
      const QByteArray line = peer->readLine(kLineLimit + 1).trimmed();
      const auto message = DesktopMessage::decode(line);
      // Only a valid message is acknowledged; the sender counts a missing or different reply as
      // not taken.
      if (message) peer->write(kAcknowledgement);
      peer->disconnectFromServer();
      // Dispatched after the reply and disconnect, so the peer is answered before the handler
      // runs.
      if (message) _dispatch(*message);
    });
  }
}

void DesktopCommandChannel::_dispatch(const DesktopMessage& message) {
  if (message.kind == DesktopMessage::Kind::activate) {
    if (_activate) _activate();
    return;
  }
  if (_command) {
    _command(message.command);
  } else if (_waiting.size() < kWaitingLimit) {
    _waiting.push_back(message.command);
  }
}

}  // namespace qor::client
