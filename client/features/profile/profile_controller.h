#pragma once

#include <QObject>
#include <QCoroTask>
#include <variant>

#include "core/access/access_binding.h"
#include "core/access/profile_ready_wait.h"
#include "core/api/me_api.h"
#include "core/diagnostics/network_log.h"
#include "core/state/observable.h"
#include "core/storage/persisted_session.h"

namespace qor::client {

struct ProfileLoading {};
// The device's profile can be fetched and is usable.
struct ProfileLoaded {};
// A Telegram account without a key.
struct ProfileTgOnly {};
struct ProfileError {
  MeApiError error{};
};
using ProfileFetchState = std::variant<ProfileLoading, ProfileLoaded, ProfileTgOnly, ProfileError>;

// Whether the device's tunnel profile can be fetched: this also tells Telegram-only accounts apart
// and provisions the device when the server has nothing for it yet. Reads when built, again when
// the access binding or the session's token changes, and when asked; overlapping asks are merged.
class ProfileController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    MeApi& meApi;
    ProfileReadyWait& readiness;
    Observable<AccessBinding>& accessBinding;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    NetworkLog& log;
  };

  explicit ProfileController(Services services);

  const ProfileFetchState& state() const { return _state; }
  // While a run is under way, only asks for one more run after it.
  void refresh();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> _runWhileAsked();
  QCoro::Task<void> _runOnce();
  // Fetches and checks the profile: the error of the fetch, or of the check (a server error).
  QCoro::Task<std::optional<MeApiError>> _fetchChecked(bool* unreadable);
  void _setState(ProfileFetchState state);

  Services _services;
  ProfileFetchState _state;
  bool _running = false;
  bool _runAgain = false;
};

// A profile the tunnel can use: a "vless" outbound with its server, port, UUID and REALITY fields.
bool isUsableProfile(const nlohmann::ordered_json& profile);

}  // namespace qor::client
