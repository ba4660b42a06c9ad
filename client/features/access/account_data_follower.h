#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "core/access/access_binding.h"
#include "core/state/observable.h"
#include "core/storage/persisted_session.h"

namespace qor::client {

// Calls `reload` whenever the access binding changes or the session's token changes: the account's
// data (profile, key list) then has to be read again.
void followAccountData(QObject& owner, Observable<AccessBinding>& accessBinding,
                       Observable<std::optional<PersistedSession>>& sessionSnapshot, std::function<void()> reload);

}  // namespace qor::client
