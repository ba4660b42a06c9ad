#pragma once

#include <QCoroTask>
#include <functional>
#include <optional>

#include "core/access/access_binding.h"
#include "core/access/profile_ready_wait.h"
#include "core/api/me_api.h"
#include "core/state/observable.h"
#include "core/storage/session_store.h"
#include "core/vpn/vpn_controller.h"

namespace qor::client {

// Moves the session onto another key of the account: the tunnel goes down first, the server
// issues a token for the key, the device is provisioned for it and the account's data is read
// again.
class KeySwitch {
 public:
  struct Services {
    MeApi& meApi;
    SessionStore& sessionStore;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    Observable<AccessBinding>& accessBinding;
    VpnController& vpn;
    ProfileReadyWait& readiness;
    // Make the key list and the profile page read their data again.
    std::function<void()> reloadKeys;
    std::function<void()> reloadProfile;
  };

  explicit KeySwitch(Services services) : _services(std::move(services)) {}

  // Moves to the key with this id. With its entry from the account's list the binding is taken
  // from it at once; without one (a key just redeemed) the binding comes from the server. None
  // when switched, else the text that says why not.
  QCoro::Task<std::optional<QString>> switchTo(QString keyId, std::optional<MeKey> key);

 private:
  QCoro::Task<void> _bindingFromServer();

  Services _services;
};

}  // namespace qor::client
