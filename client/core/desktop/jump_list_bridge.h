#pragma once

#include <QCoroTask>
#include <QObject>

#include "core/desktop/desktop_command_channel.h"
#include "core/diagnostics/network_log.h"
#include "core/state/lifetime.h"
#include "core/vpn/vpn_controller.h"

namespace qor::client {

// Runs the commands the desktop forwards from the program's jump list (the .desktop file's
// actions, handed over by a second start): "disconnect" takes the VPN down. Every command is
// logged under "jumplist"; others are only logged.
class JumpListBridge : public QObject {
  Q_OBJECT

 public:
  struct Services {
    DesktopCommandChannel& channel;
    VpnController& vpn;
    NetworkLog& log;
  };

  explicit JumpListBridge(Services services);

  // Once per run: starts taking commands from the channel.
  void init();

 private:
  QCoro::Task<void> _handle(QString command);

  Services _services;
  bool _initialised = false;
  Lifetime _lifetime;
};

}  // namespace qor::client
