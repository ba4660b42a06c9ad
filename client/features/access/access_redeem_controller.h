#pragma once

#include <QObject>
#include <QCoroTask>

#include "core/access/access_binding.h"
#include "core/access/profile_ready_wait.h"
#include "core/api/access_api_client.h"
#include "core/state/observable.h"
#include "core/storage/session_store.h"
#include "features/access/redeem_phase.h"

namespace qor::client {

// Signs in with an access code: redeem, store the session, enrol the device, wait for readiness.
// Publishes each step as an immutable phase.
class AccessRedeemController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    AccessApiClient& accessApi;
    MeApi& meApi;
    SessionStore& sessionStore;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    Observable<AccessBinding>& accessBinding;
    ProfileReadyWait& readiness;
    NetworkLog& log;
  };

  explicit AccessRedeemController(Services services) : _services(services) {}

  const RedeemPhase& phase() const { return _phase; }

  QCoro::Task<void> redeem(QString fullCode, QString deviceFingerprint);
  void reset() { _setPhase(RedeemIdle{}); }
  // For a typed code that is malformed: no request is sent.
  void surfaceFormatError() { _setPhase(RedeemFailure{RedeemError{RedeemErrorKind::format}}); }

 Q_SIGNALS:
  void changed();

 private:
  void _setPhase(RedeemPhase phase);
  QCoro::Task<bool> _storeSession(const RedeemResponse& response, QString fullCode, QString deviceFingerprint);
  QCoro::Task<void> _waitForReadiness(RedeemResponse response);

  Services _services;
  RedeemPhase _phase;
};

}  // namespace qor::client
