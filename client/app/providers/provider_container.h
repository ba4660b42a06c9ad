#pragma once

#include <memory>

#include "app/providers/provider_overrides.h"
#include "core/api/access_api_client.h"
#include "core/api/api_client.h"
#include "core/api/me_api.h"
#include "core/api/telegram_auth_api.h"
#include "core/bootstrap/session_controller.h"
#include "core/bootstrap/session_validator.h"
#include "core/platform/telegram_launcher.h"
#include "core/state/observable.h"
#include "core/storage/vpn_settings_store.h"
#include "features/access/access_redeem_controller.h"
#include "features/access/linked_keys_controller.h"
#include "features/access/telegram_login_controller.h"
#include "features/access/tg_only_key_watcher.h"
#include "features/profile/profile_controller.h"
#include "features/profile/sessions_controller.h"

namespace qor::client {

class VpnProviders;
class UpdateProviders;
class DesktopProviders;

using SessionSnapshotNotifier = Observable<std::optional<PersistedSession>>;
using AccessBindingHolder = Observable<AccessBinding>;

// The app's composition root: the app-wide holders. Each is created on first use and lives as long
// as the container (the application); the overrides replace the built-in values at start-up and in
// tests. The foundation and access holders are here; the VPN, the updates and the desktop
// integrations keep theirs in groups beside it, which this container creates in dependency order.
class ProviderContainer {
 public:
  explicit ProviderContainer(ProviderOverrides overrides = {});
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  const ClientSettings& settings() const { return _settings; }
  const AccessTiming& timing() const { return _timing; }
  Clock& clock();
  NetworkLog& networkLog();
  ServerClock& serverClock();
  DeviceFingerprint& deviceFingerprint();
  PreferencesStore& preferencesStore();
  SecureStore& secureStore();

  SessionStore& sessionStoreProvider();
  const std::optional<PersistedSession>& restoredSessionProvider() const { return _restoredSession; }
  SessionSnapshotNotifier& sessionSnapshotProvider();
  AccessBindingHolder& accessBindingProvider();
  VpnSettingsStore& vpnSettingsStoreProvider();
  ApiClient& apiClientProvider();
  MeApi& meApiProvider();
  AccessApiClient& accessApiClientProvider();
  TelegramAuthApi& telegramAuthApiProvider();
  // The system's URL opener (links to Telegram, download pages).
  UrlOpener& urlOpener();
  TelegramLauncher& telegramLauncher();
  ProfileReadyWait& profileReadyWait();
  AccessRedeemController& accessRedeemControllerProvider();
  TelegramLoginController& telegramLoginControllerProvider();
  TgOnlyKeyWatcher& tgOnlyKeyWatcherProvider();
  SessionController& sessionControllerProvider();
  SessionValidator& sessionValidatorProvider();
  // The account page's holders; each reads from the server as soon as it is first used.
  ProfileController& profileControllerProvider();
  LinkedKeysController& linkedKeysControllerProvider();
  SessionsController& sessionsControllerProvider();

  // The VPN's holders: the agent client, the launcher, the settings and the controller.
  VpnProviders& vpn() { return *_vpn; }
  // Update discovery, the update flow and the window's update offer.
  UpdateProviders& updates() { return *_updates; }
  // The main window's desktop integrations: tray, jump list, notifications.
  DesktopProviders& desktop() { return *_desktop; }

 private:
  void _reloadOnAccountChanges(QObject& target, std::function<void()> reload);

  ProviderOverrides _overrides;
  ClientSettings _settings;
  AccessTiming _timing;
  std::optional<PersistedSession> _restoredSession;

  // Declared in dependency order, so each is destroyed before what it uses.
  std::shared_ptr<Clock> _clock;
  std::unique_ptr<NetworkLog> _networkLog;
  std::unique_ptr<ServerClock> _serverClock;
  std::shared_ptr<MachineIdSource> _machineId;
  std::unique_ptr<DeviceFingerprint> _deviceFingerprint;
  std::shared_ptr<PreferencesStore> _preferencesStore;
  std::shared_ptr<SecureStore> _secureStore;
  std::shared_ptr<SessionStore> _sessionStore;
  std::unique_ptr<SessionSnapshotNotifier> _sessionSnapshot;
  std::unique_ptr<AccessBindingHolder> _accessBinding;
  std::unique_ptr<VpnSettingsStore> _vpnSettingsStore;
  std::unique_ptr<ApiClient> _apiClient;
  std::unique_ptr<MeApi> _meApi;
  std::unique_ptr<AccessApiClient> _accessApiClient;
  std::unique_ptr<TelegramAuthApi> _telegramAuthApi;
  std::shared_ptr<UrlOpener> _urlOpener;
  std::unique_ptr<TelegramLauncher> _telegramLauncher;
  std::unique_ptr<ProfileReadyWait> _profileReadyWait;
  std::unique_ptr<AccessRedeemController> _accessRedeemController;
  std::unique_ptr<TelegramLoginController> _telegramLoginController;
  std::unique_ptr<TgOnlyKeyWatcher> _tgOnlyKeyWatcher;
  std::unique_ptr<SessionController> _sessionController;
  std::unique_ptr<SessionValidator> _sessionValidator;
  std::unique_ptr<ProfileController> _profileController;
  std::unique_ptr<LinkedKeysController> _linkedKeysController;
  std::unique_ptr<SessionsController> _sessionsController;

  // Feature groups, built on everything above.
  std::unique_ptr<VpnProviders> _vpn;
  std::unique_ptr<UpdateProviders> _updates;
  std::unique_ptr<DesktopProviders> _desktop;
};

}  // namespace qor::client
