#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "core/vpn/vpn_controller.h"

namespace qor::client {

// The settings page: the kill switch and the transport, both applied at once through the VPN
// controller. The page keeps no state of its own; it follows the two settings holders.
class SettingsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
  Q_PROPERTY(QString killSwitchDescription READ killSwitchDescription NOTIFY changed)
  Q_PROPERTY(Transport transport READ transport NOTIFY changed)

 public:
  enum class Transport { Reality, Direct };
  Q_ENUM(Transport)

  struct Services {
    VpnController& vpn;
    Observable<bool>& killSwitch;
    Observable<TransportPreference>& transport;
  };

  explicit SettingsViewModel(Services services, QObject* parent = nullptr);

  bool killSwitch() const { return _services.killSwitch.value(); }
  QString killSwitchDescription() const;
  Transport transport() const;

  Q_INVOKABLE void setKillSwitch(bool enabled);
  // Also for the row already chosen: the service is told again.
  Q_INVOKABLE void chooseTransport(Transport transport);

 Q_SIGNALS:
  void changed();

 private:
  Services _services;
};

}  // namespace qor::client
