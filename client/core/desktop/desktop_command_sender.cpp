/*
 * Connects to the running program, writes one encoded message and waits for a reply line;
 * connecting and reading share one deadline, so `limit` bounds the whole exchange.
 */
#include "core/desktop/desktop_command_sender.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

namespace qor::client {

bool DesktopCommandSender::send(const QString& name, const DesktopMessage& message, std::chrono::milliseconds limit) {
  const QDeadlineTimer deadline(limit);
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
  socket.write(message.encode());
  socket.flush();
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
  }
  // Any answer other than "ok" counts as not taken.
  return socket.readLine().trimmed() == "ok";
}

}  // namespace qor::client
