/*
 * Turns logind's sleep signal on the system bus into `resumed`, and creates a network watch only
 * when asked, forwarding its changes as `networkChanged`.
 */
#include "core/platform/logind_system_events.h"

namespace qor::client {

LogindSystemEvents::LogindSystemEvents(QDBusConnection bus, QObject* parent) : SystemEvents(parent) {
  // The result of connect is not checked: without a bus or logind the object simply never emits
  // `resumed`.
  bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
              SLOT(_onPrepareForSleep(bool)));
}

void LogindSystemEvents::watchNetwork() {
  // Repeated calls keep the first watch, so `networkChanged` is never connected twice.
  if (_network) return;
  _network = std::make_unique<NetworkChangeWatch>();
  connect(_network.get(), &NetworkChangeWatch::changed, this, &SystemEvents::networkChanged);
}

void LogindSystemEvents::_onPrepareForSleep(bool sleeping) {
  // The same signal with true comes before the sleep; only the wake-up matters here.
  if (!sleeping) Q_EMIT resumed();
}

std::shared_ptr<SystemEvents> makeSystemEvents() { return std::make_shared<LogindSystemEvents>(); }

}  // namespace qor::client
