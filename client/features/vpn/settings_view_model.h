#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "core/desktop/startup_settings.h"
#include "core/vpn/vpn_controller.h"

namespace qor::client {

// The settings page: the kill switch and the transport, both applied at once through the VPN
// controller, and what the app does when it starts. The page keeps no state of its own; it follows
// the settings holders.
class SettingsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
  Q_PROPERTY(QString killSwitchDescription READ killSwitchDescription NOTIFY changed)
  Q_PROPERTY(Transport transport READ transport NOTIFY changed)
  Q_PROPERTY(bool connectAtStart READ connectAtStart NOTIFY changed)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)

 public:
  enum class Transport { Reality, Direct };
  Q_ENUM(Transport)

  struct Services {
    VpnController& vpn;
    Observable<bool>& killSwitch;
    Observable<TransportPreference>& transport;
    StartupSettings& startup;
  };

  explicit SettingsViewModel(Services services, QObject* parent = nullptr);

  bool killSwitch() const { return _services.killSwitch.value(); }
  QString killSwitchDescription() const;
  Transport transport() const;
  bool connectAtStart() const { return _services.startup.connectAtStart().value(); }
  bool launchAtLogin() const { return _services.startup.launchAtLogin().value(); }

  Q_INVOKABLE void setKillSwitch(bool enabled);
  // Also for the row already chosen: the service is told again.
  Q_INVOKABLE void chooseTransport(Transport transport);
  Q_INVOKABLE void setConnectAtStart(bool enabled);
  Q_INVOKABLE void setLaunchAtLogin(bool enabled);

 Q_SIGNALS:
  void changed();

 private:
  Services _services;
};

}  // namespace qor::client
