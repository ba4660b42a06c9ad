/*
 * Takes commands from the desktop channel once init is called and runs each as a coroutine that
 * nobody awaits: "disconnect" awaits the VPN controller's disconnect and logs how it went,
 * anything else is only logged.
 */
#include "core/desktop/jump_list_bridge.h"

namespace qor::client {

namespace {

const QString kTag = QStringLiteral("jumplist");
const QString kDisconnect = QStringLiteral("disconnect");

}  // namespace

JumpListBridge::JumpListBridge(Services services) : _services(services) {}

void JumpListBridge::init() {
  if (_initialised) return;
  _initialised = true;
  const auto alive = _lifetime.watch();
  // Setting the handler also runs any commands the channel queued before it.
  _services.channel.setCommandHandler([this, alive](const QString& command) {
    if (alive) _handle(command);
  });
}

// The command is taken by value so it outlives the caller's string across the coroutine's
// suspension.
QCoro::Task<void> JumpListBridge::_handle(QString command) {
  _services.log.info(kTag, QStringLiteral("cmd ") + command);
  if (command != kDisconnect) {
    _services.log.warn(kTag, QStringLiteral("unknown cmd: ") + command);
    co_return;
  }
  const auto alive = _lifetime.watch();
  try {
    co_await _services.vpn.disconnect();
  } catch (const std::exception& failure) {
    // The watch is checked again after the await before anything is logged.
    if (alive) _services.log.error(kTag, QStringLiteral("disconnect failed: ") + QString::fromUtf8(failure.what()));
    co_return;
  }
  if (alive) _services.log.info(kTag, QStringLiteral("disconnect ok"));
}

}  // namespace qor::client
