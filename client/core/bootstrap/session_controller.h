#pragma once

#include <QCoroTask>

#include "core/api/me_api.h"
#include "core/providers/observable.h"
#include "core/storage/session_store.h"
#include "features/access/access_binding.h"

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
  };

  explicit SessionController(Services services) : _services(services) {}

  // Backend failures of the logout do not stop the sign-out; other failures end it there.
  QCoro::Task<std::expected<void, MeFailure>> signOut(bool skipServerLogout = false);

 private:
  Services _services;
};

}  // namespace qor::client
