#pragma once

#include <QObject>
#include <memory>

namespace qor::client {

// What the system tells the app about itself that can leave a tunnel passing nothing: the machine
// woke from sleep, or the network changed (reachability, the kind of link). Each platform's
// implementation emits these; as it is, the class emits nothing and serves tests that emit
// them by hand.
class SystemEvents : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Network changes matter only to a running tunnel: the app asks for them once one is up, so that
  // a start that never connects does not load the platform's network backend. Reports changes
  // from then on; a platform that always reports them ignores it.
  virtual void watchNetwork() {}

 Q_SIGNALS:
  void resumed();
  void networkChanged();
};

// This platform's events (each platform's implementation file, which the build picks, defines it).
std::shared_ptr<SystemEvents> makeSystemEvents();

}  // namespace qor::client
