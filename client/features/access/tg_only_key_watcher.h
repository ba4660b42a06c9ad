#pragma once

#include <QObject>
#include <QTimer>
#include <QCoroTask>

#include "core/access/access_binding.h"
#include "core/access/profile_ready_wait.h"
#include "core/state/observable.h"
#include "core/storage/session_store.h"

namespace qor::client {

// While a Telegram account has no key, looks for a usable one every few seconds and moves the
// session onto the first it finds.
class TgOnlyKeyWatcher : public QObject {
  Q_OBJECT

 public:
  struct Services {
    MeApi& meApi;
    SessionStore& sessionStore;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    Observable<AccessBinding>& accessBinding;
    ProfileReadyWait& readiness;
    AccessTiming timing;
  };

  explicit TgOnlyKeyWatcher(Services services);
  ~TgOnlyKeyWatcher() override { stop(); }

  void start();
  void stop() { _timer.stop(); }
  bool isRunning() const { return _timer.isActive(); }

 Q_SIGNALS:
  // The account's profile and key list should be read again.
  void accountDataChanged();
  // One tick's attempt ended, whatever its outcome.
  void attemptFinished();

 private:
  bool _watching() const;
  void _evaluate();
  QCoro::Task<void> _tick();
  QCoro::Task<void> _attempt();

  Services _services;
  QTimer _timer;
  bool _busy = false;
};

}  // namespace qor::client
