#pragma once

#include <QCoroTask>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/access/access_binding.h"
#include "core/api/me_api.h"
#include "core/diagnostics/network_log.h"
#include "core/diagnostics/server_clock.h"
#include "core/platform/clock.h"
#include "core/state/async_mutex.h"
#include "core/state/lifetime.h"
#include "core/state/observable.h"
#include "core/storage/persisted_session.h"
#include "core/storage/vpn_settings_store.h"
#include "core/vpn/agent_tunnel.h"
#include "core/vpn/bundle_watchdog.h"
#include "core/vpn/legacy_tunnel.h"
#include "core/vpn/profile_fetch.h"
#include "core/vpn/vpn_settings_holders.h"
#include "core/vpn/vpn_state.h"
#include "core/vpn/vpn_timing.h"

namespace qor::client {

// Owns the client's connection state and is the only code that brings the tunnel up or down:
// access check, profile fetch, clock check, then the hand-over to the agent (or, in the legacy
// backend, to the app's own launcher). While a tunnel is up a watchdog reconnects silently when
// the service publishes a new profile bundle. Publishes every state as an immutable value with
// `changed`.
//
// A disconnect wins over a connect still under way: that connect never reports VpnConnected, and
// the backend's work is done one step at a time, so a tunnel it brought up is taken down again.
class VpnController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    MeApi& meApi;
    AgentClient& agent;
    SingboxLauncher& launcher;
    VpnSettingsStore& settingsStore;
    VpnSettingsHolders& settings;
    Observable<AccessBinding>& accessBinding;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    ProfileReadyWait& readiness;
    ServerClock& serverClock;
    Clock& clock;
    NetworkLog& log;
  };

  VpnController(Services services, VpnTiming timing, std::string dohResolver);
  // Stops the watchdog.
  ~VpnController() override;

  const VpnState& state() const { return _state; }

  // Brings the tunnel up; expected failures end in VpnError. Nothing while connecting or connected.
  QCoro::Task<void> connect();
  // Brings the tunnel down and ends in VpnIdle. Nothing while idle or disconnecting.
  QCoro::Task<void> disconnect();
  // Stores the preference; applied at once while connected through the agent.
  QCoro::Task<void> setKillSwitch(bool enabled);
  // Stores the preference and tells the service; a changed gateway reconnects silently.
  QCoro::Task<void> setTransport(TransportPreference preference);
  // Loads the five stored settings into their holders (once, at start-up).
  void hydrateSettings();

  // The running profile-bundle watchdog, if any.
  const BundleWatchdog* watchdog() const { return _watchdog.get(); }

 Q_SIGNALS:
  void changed();

 private:
  void _setState(VpnState state);
  bool _accessExpired() const;
  QCoro::Task<void> _disconnect(bool keepWatchdog);
  QCoro::Task<void> _handOver(std::uint64_t attempt, nlohmann::ordered_json profile);
  QCoro::Task<void> _tearDown();
  QCoro::Task<void> _takeDownIfLate(VpnBackend backend, std::shared_ptr<PendingResult<bool>> lateTunnel);
  QCoro::Task<void> _maybeStartWatchdog(std::uint64_t attempt);
  void _stopWatchdog();
  QCoro::Task<void> _reconnectForDrift();
  QCoro::Task<void> _silentReconnect();
  // The reconnect's own disconnect, then the connect unless the user disconnected meanwhile.
  QCoro::Task<void> _reconnect(bool keepWatchdog);
  void _bindExitListener();
  void _onLegacyExit(int code);

  Services _services;
  VpnTiming _timing;
  ProfileFetch _profileFetch;
  AgentTunnel _agentTunnel;
  LegacyTunnel _legacyTunnel;
  VpnState _state = VpnIdle{};
  // Counts connects and disconnects: a step of an older one finds it changed and stops.
  std::uint64_t _attempt = 0;
  // One backend step at a time: a hand-over, a teardown, taking down a late tunnel.
  AsyncMutex _backend;
  std::shared_ptr<BundleWatchdog> _watchdog;
  // A silent reconnect is between its disconnect and its connect; a disconnect cancels it.
  bool _reconnectPending = false;
  QMetaObject::Connection _exitSubscription;
  Lifetime _lifetime;
};

}  // namespace qor::client
