#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>

#include "core/desktop/desktop_message.h"

namespace qor::client {

// The running program's end of the desktop channel: a local socket only this user can reach.
// Later starts of the program hand it their request (bring the window forward, or a jump-list
// command) and end. Commands that come before anyone handles them wait (a few at most) for the
// handler; requests to bring the window forward that come before its handler are dropped.
class DesktopCommandChannel : public QObject {
  Q_OBJECT

 public:
  // Messages are short: a longer line ends the connection.
  static constexpr qsizetype kLineLimit = 4096;
  // A peer gets this long to send its line.
  static constexpr std::chrono::seconds kPeerLimit{5};

  DesktopCommandChannel();
  ~DesktopCommandChannel() override;

  // Starts serving on `name`; false when another live program serves it. A socket left behind by
  // a program that is gone is replaced.
  bool listen(const QString& name);
  bool isListening() const { return _server.isListening(); }
  QString name() const { return _server.fullServerName(); }

  void setCommandHandler(std::function<void(const QString&)> handler);
  void setActivationHandler(std::function<void()> handler) { _activate = std::move(handler); }

  // A command for this program itself (from its own command line), handled like a forwarded one.
  void deliver(const QString& command);

 private:
  void _accept();
  void _dispatch(const DesktopMessage& message);

  QLocalServer _server;
  std::function<void(const QString&)> _command;
  std::function<void()> _activate;
  std::deque<QString> _waiting;
};

}  // namespace qor::client
