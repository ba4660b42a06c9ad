/*
 * Presents the VPN settings to QML as read-only properties that mirror shared holders. The
 * constructor relays the change signals of four holders into changed. Each setter forwards to the
 * VPN controller or to the startup settings instead of storing a value, so a property moves only
 * when its holder reports the new value.
 */
#include "features/vpn/settings_view_model.h"

namespace qor::client {

// Services holds references, so the controller, the holders and the startup settings must outlive
// this object.
SettingsViewModel::SettingsViewModel(Services services, QObject* parent)
    : QObject(parent), _services(services) {
  connect(&_services.killSwitch, &ObservableSignals::changed, this, &SettingsViewModel::changed);
  connect(&_services.transport, &ObservableSignals::changed, this, &SettingsViewModel::changed);
  connect(&_services.startup.connectAtStart(), &ObservableSignals::changed, this, &SettingsViewModel::changed);
  connect(&_services.startup.launchAtLogin(), &ObservableSignals::changed, this, &SettingsViewModel::changed);
}

// The text follows the switch's current state, so it is re-read on the same changed signal.
QString SettingsViewModel::killSwitchDescription() const {
  return killSwitch() ? QStringLiteral("Если соединение прервётся, интернет будет заблокирован до восстановления — "
                                       "данные не уйдут напрямую.")
                      : QStringLiteral("При обрыве VPN ваши приложения временно выйдут в интернет без защиты. "
                                       "Включите, чтобы такого не было.");
}

SettingsViewModel::Transport SettingsViewModel::transport() const {
  // Every preference other than direct is shown as Reality.
  return _services.transport.value() == TransportPreference::direct ? Transport::Direct : Transport::Reality;
}

void SettingsViewModel::setKillSwitch(bool enabled) { _services.vpn.setKillSwitch(enabled); }

void SettingsViewModel::chooseTransport(Transport transport) {
  // The reverse mapping turns anything but Direct into reality, so both enum values round-trip
  // through the two mappings.
  _services.vpn.setTransport(transport == Transport::Direct ? TransportPreference::direct
                                                            : TransportPreference::reality);
}

void SettingsViewModel::setConnectAtStart(bool enabled) { _services.startup.setConnectAtStart(enabled); }

void SettingsViewModel::setLaunchAtLogin(bool enabled) { _services.startup.setLaunchAtLogin(enabled); }

}  // namespace qor::client
