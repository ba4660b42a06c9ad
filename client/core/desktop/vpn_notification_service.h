#pragma once

#include <QObject>
#include <optional>

#include "core/desktop/desktop_notifier.h"
#include "core/desktop/main_window.h"
#include "core/vpn/vpn_controller.h"

namespace qor::client {

// System notifications about the VPN while the window is hidden: connected, an error, the end of
// a connection. A change to the kind of state handled last is not announced again (a second
// error with another message stays silent), also when the first came while the window was shown.
class VpnNotificationService : public QObject {
  Q_OBJECT

 public:
  struct Services {
    VpnController& vpn;
    MainWindow& window;
    DesktopNotifier& notifier;
  };

  explicit VpnNotificationService(Services services);

  // Once per run: prepares the notifier and, when it is there, follows every later VPN change.
  void init();
  void dispose();

 private:
  void _onVpnChanged();
  void _onTransition(const VpnState& previous, const VpnState& next);

  Services _services;
  bool _initialised = false;
  VpnState _previous = VpnIdle{};
  std::optional<QString> _lastKind;
  QMetaObject::Connection _subscription;
};

}  // namespace qor::client
