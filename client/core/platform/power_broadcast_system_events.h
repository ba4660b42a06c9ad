#pragma once

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include "core/platform/system_events.h"

namespace qor::client {

// The Windows side: the power broadcast PBT_APMRESUMEAUTOMATIC (seen by every top-level window
// of the app, read here through a native event filter) says the machine woke up; the IP helper's
// interface-change notification says the network changed. A burst of interface changes (one
// link coming up touches several) is reported once.
class PowerBroadcastSystemEvents : public SystemEvents, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit PowerBroadcastSystemEvents(QObject* parent = nullptr);
  ~PowerBroadcastSystemEvents() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  // Safe from any thread (the system's callback runs on one of its own): hands over to the app's.
  void noteInterfaceChange();

 private:
  QTimer _settle;
  // The registration of the interface-change callback; cancelled (waiting for a callback under
  // way) before the object goes.
  void* _notification = nullptr;
};

}  // namespace qor::client
