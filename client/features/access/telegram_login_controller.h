#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QCoroTask>

#include "core/access/access_binding.h"
#include "core/access/profile_ready_wait.h"
#include "core/api/telegram_auth_api.h"
#include "core/platform/telegram_launcher.h"
#include "core/state/observable.h"
#include "core/storage/session_store.h"
#include "features/access/tg_login_phase.h"

namespace qor::client {

// Sign-in through the Telegram bot: opens a login, polls until the user confirms, stores the
// session, enrols the device and waits for readiness.
class TelegramLoginController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    TelegramAuthApi& authApi;
    MeApi& meApi;
    SessionStore& sessionStore;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    Observable<AccessBinding>& accessBinding;
    DeviceFingerprint& fingerprint;
    ProfileReadyWait& readiness;
    TelegramLauncher& launcher;
    const Clock& clock;
    QUrl botLink;
    AccessTiming timing;
  };

  // Consecutive failed polls that end a login.
  static constexpr int kMaxPollFailures = 5;

  explicit TelegramLoginController(Services services);

  const TgLoginPhase& phase() const { return _phase; }

  QCoro::Task<void> start();
  void cancel();
  void reset();
  // Opens the login's deep link while waiting for the confirmation (a poll may be out); false when
  // nothing opened.
  bool openTelegram();

 Q_SIGNALS:
  void changed();
  // The account's profile and key list should be read again.
  void accountDataChanged();

 private:
  // The login a step was started for. Its answers may act only while the controller exists and
  // that login is still the current one: no cancel, reset or new start since.
  class LoginTicket {
   public:
    explicit LoginTicket(TelegramLoginController* owner) : _owner(owner), _generation(owner->_generation) {}
    bool current() const { return _owner && _owner->_generation == _generation; }

   private:
    QPointer<TelegramLoginController> _owner;
    quint64 _generation;
  };

  // Ends the current login's claim on answers still on their way.
  void _newGeneration();
  void _setPhase(TgLoginPhase phase);
  void _fail(const QString& code, bool retryable);
  TgLoginAwaiting _awaiting() const;
  QCoro::Task<void> _tick();
  // False when a failure came up that the sequence does not handle itself.
  QCoro::Task<bool> _onPollSuccess(TgPollResult result, LoginTicket ticket);
  QCoro::Task<void> _hydrateAccessKey(LoginTicket ticket);

  Services _services;
  TgLoginPhase _phase;
  QTimer _pollTimer;
  std::optional<TgLoginSession> _login;
  QDateTime _startedAt;
  quint64 _generation = 0;
  bool _busy = false;
  int _pollFailures = 0;
};

}  // namespace qor::client
