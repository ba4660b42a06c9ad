/*
 * Reports Windows wake-ups and network changes: a native event filter watches power broadcasts for
 * `resumed`, and the IP helper's interface callback restarts a one-second single-shot timer whose
 * timeout emits `networkChanged`. The callback arrives on a system thread, so it is moved to this
 * object's thread before touching the timer.
 */
#include "core/platform/power_broadcast_system_events.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <QCoreApplication>

namespace qor::client {
namespace {

// Each change restarts the timer, so a burst of changes 200 ms apart gives one `networkChanged`
// one second after the last.
constexpr auto kSettleTime = std::chrono::seconds(1);

void WINAPI onInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  static_cast<PowerBroadcastSystemEvents*>(context)->noteInterfaceChange();
}

}  // namespace

PowerBroadcastSystemEvents::PowerBroadcastSystemEvents(QObject* parent) : SystemEvents(parent) {
  _settle.setSingleShot(true);
  _settle.setInterval(kSettleTime);
  connect(&_settle, &QTimer::timeout, this, &SystemEvents::networkChanged);
  // Without an application no filter is installed, and no `resumed` is ever emitted.
  if (auto* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
  HANDLE handle = nullptr;
  // AF_UNSPEC covers both IPv4 and IPv6; FALSE asks for no initial call at registration.
  if (NotifyIpInterfaceChange(AF_UNSPEC, &onInterfaceChange, this,
                              FALSE, &handle) == NO_ERROR) {
    _notification = handle;
  }
}

PowerBroadcastSystemEvents::~PowerBroadcastSystemEvents() {
  // Cancelled first, so no callback can reach `this` while the object is being destroyed.
  if (_notification) CancelMibChangeNotify2(static_cast<HANDLE>(_notification));
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool PowerBroadcastSystemEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  // Only Windows messages are inspected.
  if (eventType != "windows_generic_MSG") return false;
  const MSG* msg = static_cast<const MSG*>(message);
  if (msg->message == WM_POWERBROADCAST && msg->wParam == PBT_APMRESUMEAUTOMATIC) Q_EMIT resumed();
  // Other windows and Qt itself see the message too.
  return false;
}

void PowerBroadcastSystemEvents::noteInterfaceChange() {
  // A queued call runs the start on this object's thread, which a QTimer needs.
  QMetaObject::invokeMethod(this, [this] { _settle.start(); }, Qt::QueuedConnection);
}

std::shared_ptr<SystemEvents> makeSystemEvents() { return std::make_shared<PowerBroadcastSystemEvents>(); }

}  // namespace qor::client
