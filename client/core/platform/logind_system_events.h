#pragma once

#include <QDBusConnection>
#include <memory>

#include "core/platform/network_change_watch.h"
#include "core/platform/system_events.h"

namespace qor::client {

// The Linux side: logind's PrepareForSleep(false) on the system bus says the machine woke up;
// Qt's network information says the network changed (loaded when first asked for). Without a
// system bus (a container, a headless host) there are no resume events and nothing fails.
class LogindSystemEvents : public SystemEvents {
  Q_OBJECT

 public:
  // `bus`: where logind is (the system bus; a private one in tests).
  explicit LogindSystemEvents(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

  void watchNetwork() override;

 private Q_SLOTS:
  void _onPrepareForSleep(bool sleeping);

 private:
  std::unique_ptr<NetworkChangeWatch> _network;
};

}  // namespace qor::client
