#pragma once

#include <QCoroTask>

#include "core/access/access_binding.h"
#include "core/api/me_api.h"
#include "core/bootstrap/session_failure.h"
#include "core/diagnostics/network_log.h"
#include "core/state/observable.h"
#include "core/storage/session_store.h"

namespace qor::client {

// Ends the session: tells the server (unless asked not to), clears storage, then resets the
// binding and the snapshot together.
class SessionController {
 public:
  struct Services {
    MeApi& meApi;
    SessionStore& sessionStore;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    Observable<AccessBinding>& accessBinding;
    NetworkLog& log;
  };

  explicit SessionController(Services services) : _services(services) {}

  // Backend failures of the logout do not stop the sign-out. An answer of the wrong shape, or a
  // stored session that cannot be cleared, ends it there and is returned: the app then still shows
  // the session that the next start would restore.
  QCoro::Task<std::expected<void, SessionFailure>> signOut(bool skipServerLogout = false);

  // Shows the app signed out, for a stored session that has already been cleared.
  void publishSignedOut();

 private:
  Services _services;
};

}  // namespace qor::client
