#pragma once

#include <QCoroTask>
#include <QObject>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "core/access/access_binding.h"
#include "core/api/me_api.h"
#include "core/diagnostics/network_log.h"
#include "core/diagnostics/server_clock.h"
#include "core/platform/clock.h"
#include "core/platform/system_events.h"
#include "core/state/async_mutex.h"
#include "core/state/lifetime.h"
#include "core/state/observable.h"
#include "core/storage/persisted_session.h"
#include "core/storage/vpn_settings_store.h"
#include "core/vpn/agent_tunnel.h"
#include "core/vpn/bundle_watchdog.h"
#include "core/vpn/legacy_tunnel.h"
#include "core/vpn/profile_fetch.h"
#include "core/vpn/tunnel_health_monitor.h"
#include "core/vpn/vpn_settings_holders.h"
#include "core/vpn/vpn_state.h"
#include "core/vpn/vpn_timing.h"

namespace qor::client {

// Owns the client's connection state and is the only code that brings the tunnel up or down:
// access check, profile fetch, clock check, then the hand-over to the agent (or, in the legacy
// backend, to the app's own launcher). While a tunnel is up a watchdog reconnects silently when
// the service publishes a new profile bundle, and health checks make sure traffic passes: a
// tunnel that passes nothing is reconnected, with growing pauses, until it does. Publishes every
// state as an immutable value with `changed`.
//
// Neither a silent reconnect nor recovery ever opens the way around the tunnel: the new profile
// is fetched through the running tunnel first, and while the kill-switch setting is on the kill
// switch stays engaged from the old tunnel to the new one (also when the new one fails).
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
    TunnelHealthCheck& healthCheck;
    // Resumes and network changes call for a health check at once.
    SystemEvents& systemEvents;
  };

  VpnController(Services services, VpnTiming timing, std::string dohResolver);
  // Stops the watchdog.
  ~VpnController() override;

  const VpnState& state() const { return _state; }

  // Brings the tunnel up; expected failures end in VpnError. Nothing while connecting or connected.
  QCoro::Task<void> connect();
  // Brings the tunnel down and ends in VpnIdle, stopping recovery. Nothing while idle or
  // disconnecting.
  QCoro::Task<void> disconnect();
  // Stores the preference; applied at once while connected through the agent.
  QCoro::Task<void> setKillSwitch(bool enabled);
  // Stores the preference and tells the service; a changed gateway reconnects silently.
  QCoro::Task<void> setTransport(TransportPreference preference);
  // Loads the five stored settings into their holders (once, at start-up).
  void hydrateSettings();

  // The running profile-bundle watchdog, if any.
  const BundleWatchdog* watchdog() const { return _watchdog.get(); }
  const TunnelHealthMonitor& healthMonitor() const { return _health; }

 Q_SIGNALS:
  void changed();

 private:
  void _setState(VpnState state);
  bool _accessExpired() const;
  QCoro::Task<void> _disconnect();
  QCoro::Task<void> _handOver(std::uint64_t attempt, nlohmann::ordered_json profile);
  QCoro::Task<void> _tearDown();
  QCoro::Task<void> _takeDownIfLate(VpnBackend backend, std::shared_ptr<PendingResult<bool>> lateTunnel);
  QCoro::Task<void> _maybeStartWatchdog(std::uint64_t attempt);
  void _stopWatchdog();
  QCoro::Task<std::expected<void, QString>> _reconnectForDrift();
  QCoro::Task<void> _silentReconnect();
  // Swaps the running tunnel for one built from a freshly fetched profile. Nothing when the new
  // tunnel is up; otherwise why not. A fetch that fails leaves the running tunnel as it is.
  QCoro::Task<std::expected<void, QString>> _reconnect(bool keepWatchdog);
  // Ends the running tunnel for the next one; the kill switch stays engaged while its setting is on.
  QCoro::Task<void> _endForSwap();
  bool _holdsKillSwitch() const;
  void _onNoTraffic();
  QCoro::Task<void> _recover(std::uint64_t attempt);
  // One reconnect of recovery with the profile of the running tunnel, then a health check: true
  // when traffic passes again.
  QCoro::Task<bool> _reconnectInPlace(std::uint64_t attempt);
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
  // The profile the running tunnel was built from: recovery brings the tunnel up again with it,
  // as nothing can be fetched while the tunnel passes nothing and the kill switch holds.
  std::optional<nlohmann::ordered_json> _runningProfile;
  TunnelHealthMonitor _health;
  QMetaObject::Connection _exitSubscription;
  Lifetime _lifetime;
};

}  // namespace qor::client
