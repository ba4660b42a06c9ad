/*
 * Follows VPN state changes once init() has started the notifier, keeps the previous state, and
 * shows a notification only when the kind of state differs from the last one seen and the main
 * window is hidden.
 */
#include "core/desktop/vpn_notification_service.h"

#include "core/desktop/vpn_notification.h"

namespace qor::client {

VpnNotificationService::VpnNotificationService(Services services) : _services(services) {}

void VpnNotificationService::init() {
  if (_initialised) return;
  _initialised = true;
  // When the notifier fails to start, nothing is subscribed, and because _initialised is already
  // set, init() will not try again.
  if (!_services.notifier.initialize()) return;
  // Seeding with the current state makes the first change compare against it instead of the idle
  // default.
  _previous = _services.vpn.state();
  _subscription = connect(&_services.vpn, &VpnController::changed, this, &VpnNotificationService::_onVpnChanged);
}

void VpnNotificationService::dispose() { QObject::disconnect(_subscription); }

void VpnNotificationService::_onVpnChanged() {
  const VpnState next = _services.vpn.state();
  const VpnState previous = std::exchange(_previous, next);
  _onTransition(previous, next);
}

void VpnNotificationService::_onTransition(const VpnState& previous, const VpnState& next) {
  const QString kind = VpnNotification::kindOf(next);
  // _lastKind is updated before the visibility check, so a kind seen while the window was shown
  // still silences a later change of that kind.
  if (_lastKind == kind) return;
  _lastKind = kind;
  if (_services.window.isVisible()) return;
  if (const auto notification = VpnNotification::forTransition(previous, next)) {
    _services.notifier.show(notification->tag, notification->title, notification->body);
  }
}

}  // namespace qor::client
