#pragma once

#include <QObject>
#include <QCoroTask>
#include <variant>
#include <vector>

#include "core/access/access_binding.h"
#include "core/api/me_api.h"
#include "core/diagnostics/network_log.h"
#include "core/state/observable.h"
#include "core/storage/persisted_session.h"

namespace qor::client {

struct LinkedKeysLoading {};
// The account's keys in the server's order.
struct LinkedKeysLoaded {
  std::vector<MeKey> keys{};
};
struct LinkedKeysError {
  MeApiError error{};
};
using LinkedKeysState = std::variant<LinkedKeysLoading, LinkedKeysLoaded, LinkedKeysError>;

// The keys linked to the account, for the profile page and the key-switch sheet. Reads them when
// built, again when the access binding or the session's token changes, and when asked. Without a
// session there is nothing to read: the state stays loading.
class LinkedKeysController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    MeApi& meApi;
    Observable<AccessBinding>& accessBinding;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    NetworkLog& log;
  };

  explicit LinkedKeysController(Services services);

  const LinkedKeysState& state() const { return _state; }
  // The loaded list; null while loading or after a failure.
  const std::vector<MeKey>* keys() const {
    const auto* loaded = std::get_if<LinkedKeysLoaded>(&_state);
    return loaded ? &loaded->keys : nullptr;
  }
  // Only the answer of the latest refresh is kept.
  QCoro::Task<void> refresh();

 Q_SIGNALS:
  void changed();

 private:
  void _setState(LinkedKeysState state);

  Services _services;
  LinkedKeysState _state;
  quint64 _generation = 0;
};

}  // namespace qor::client
