/*
 * Builds each app-wide holder on first request through `lazy`, which fills a slot only while it is
 * empty, so later calls return the same object. Getters call each other inside their factory
 * lambdas, so asking for a controller first builds whatever it depends on, in the order the calls
 * are made. An override that is set takes the place of the built-in factory. The constructor reads
 * settings, timing and the restored session from the overrides, then creates the VPN, update and
 * desktop groups, each given a reference to this container.
 */
#include "app/providers/provider_container.h"

#include "app/providers/desktop_providers.h"
#include "app/providers/lazy_holder.h"
#include "app/providers/update_providers.h"
#include "app/providers/vpn_providers.h"
#include "core/platform/desktop_url_opener.h"
#include "core/platform/machine_id_source.h"
#include "core/storage/secure_store.h"
#include "core/storage/settings_preferences_store.h"

namespace qor::client {

// Members are initialised in declaration order, and `_overrides` is declared first, so the later
// initialisers read it after it has been moved in. The groups receive `*this` while every lazy
// slot is still empty, and the VPN and update groups only store that reference.
ProviderContainer::ProviderContainer(ProviderOverrides overrides)
    : _overrides(std::move(overrides)),
      _settings(_overrides.settings.value_or(ClientSettings::fromBuild())),
      _timing(_overrides.timing.value_or(AccessTiming{})),
      _restoredSession(_overrides.restoredSession),
      _vpn(std::make_unique<VpnProviders>(*this, _overrides.vpn)),
      _updates(std::make_unique<UpdateProviders>(*this, _overrides.updates)),
      _desktop(std::make_unique<DesktopProviders>(*this, _overrides.desktop)) {}

// Defined here, where VpnProviders, UpdateProviders and DesktopProviders are complete types, so
// their unique_ptrs can be destroyed; members go in reverse declaration order, so the groups go
// first.
ProviderContainer::~ProviderContainer() = default;

Clock& ProviderContainer::clock() {
  // The slot shares ownership with `_overrides.clock` when a test supplied one; otherwise a
  // SystemClock is made.
  return lazy(_clock, [&]() -> std::shared_ptr<Clock> {
    return _overrides.clock ? _overrides.clock : std::make_shared<SystemClock>();
  });
}

NetworkLog& ProviderContainer::networkLog() {
  return lazy(_networkLog, [] { return std::make_unique<NetworkLog>(); });
}

ServerClock& ProviderContainer::serverClock() {
  return lazy(_serverClock, [] { return std::make_unique<ServerClock>(); });
}

DeviceFingerprint& ProviderContainer::deviceFingerprint() {
  // The machine id source has its own slot but is only reached through this getter; the
  // fingerprint combines it with the build's fingerprint salt.
  auto& machineId = lazy(_machineId, [&]() -> std::shared_ptr<MachineIdSource> {
    return _overrides.machineId ? _overrides.machineId : makeSystemMachineIdSource();
  });
  return lazy(_deviceFingerprint,
              [&] { return std::make_unique<DeviceFingerprint>(machineId, _settings.fingerprintSalt); });
}

PreferencesStore& ProviderContainer::preferencesStore() {
  return lazy(_preferencesStore, [&]() -> std::shared_ptr<PreferencesStore> {
    return _overrides.preferencesStore ? _overrides.preferencesStore : std::make_shared<SettingsPreferencesStore>();
  });
}

SecureStore& ProviderContainer::secureStore() {
  return lazy(_secureStore, [&]() -> std::shared_ptr<SecureStore> {
    return _overrides.secureStore ? _overrides.secureStore : makeSystemSecureStore();
  });
}

SessionStore& ProviderContainer::sessionStoreProvider() {
  return lazy(_sessionStore, [&] {
    // When a start-up store is injected, only that branch runs, so this call does not create the
    // secure store or the preferences store.
    return _overrides.sessionStore ? _overrides.sessionStore
                                   : std::make_shared<SessionStore>(secureStore(), preferencesStore());
  });
}

SessionSnapshotNotifier& ProviderContainer::sessionSnapshotProvider() {
  // Starts from the restored session, which is empty when nothing was restored at start-up.
  return lazy(_sessionSnapshot, [&] { return std::make_unique<SessionSnapshotNotifier>(_restoredSession); });
}

AccessBindingHolder& ProviderContainer::accessBindingProvider() {
  return lazy(_accessBinding, [&] {
    // Without an override the binding starts as `AccessBinding::unbound()`.
    return std::make_unique<AccessBindingHolder>(_overrides.accessBinding.value_or(AccessBinding::unbound()));
  });
}

VpnSettingsStore& ProviderContainer::vpnSettingsStoreProvider() {
  return lazy(_vpnSettingsStore, [&] { return std::make_unique<VpnSettingsStore>(preferencesStore()); });
}

ApiClient& ProviderContainer::apiClientProvider() {
  return lazy(_apiClient, [&] {
    // Building the client first builds the session store, fingerprint, server clock and network
    // log if they do not exist yet.
    auto client = std::make_unique<ApiClient>(
        ApiClient::Services{sessionStoreProvider(), deviceFingerprint(), serverClock(), networkLog()}, _settings);
    // The session controller is looked up only when a session ends. Building it here would call
    // meApiProvider, which calls apiClientProvider while `_apiClient` is still empty, so the
    // factory would run again and recurse without end.
    client->onSessionEnded([this] { sessionControllerProvider().publishSignedOut(); });
    return client;
  });
}

MeApi& ProviderContainer::meApiProvider() {
  // Needs the API client's HTTP layer, so the first call also builds the whole ApiClient chain.
  return lazy(_meApi, [&] { return std::make_unique<MeApi>(apiClientProvider().http()); });
}

AccessApiClient& ProviderContainer::accessApiClientProvider() {
  return lazy(_accessApiClient, [&] { return std::make_unique<AccessApiClient>(_settings, networkLog()); });
}

TelegramAuthApi& ProviderContainer::telegramAuthApiProvider() {
  return lazy(_telegramAuthApi,
              [&] { return std::make_unique<TelegramAuthApi>(_settings, networkLog(), deviceFingerprint()); });
}

UrlOpener& ProviderContainer::urlOpener() {
  return lazy(_urlOpener, [&]() -> std::shared_ptr<UrlOpener> {
    return _overrides.urlOpener ? _overrides.urlOpener : std::make_shared<DesktopUrlOpener>();
  });
}

TelegramLauncher& ProviderContainer::telegramLauncher() {
  return lazy(_telegramLauncher,
              [&] { return std::make_unique<TelegramLauncher>(urlOpener(), _settings.telegramLinkHosts); });
}

ProfileReadyWait& ProviderContainer::profileReadyWait() {
  // Waits through the me API using the container's clock and timing.
  return lazy(_profileReadyWait, [&] { return std::make_unique<ProfileReadyWait>(meApiProvider(), clock(), _timing); });
}

AccessRedeemController& ProviderContainer::accessRedeemControllerProvider() {
  return lazy(_accessRedeemController, [&] {
    // The braced Services list is evaluated left to right, so any missing holders are built in the
    // listed order.
    return std::make_unique<AccessRedeemController>(AccessRedeemController::Services{
        accessApiClientProvider(), meApiProvider(), sessionStoreProvider(), sessionSnapshotProvider(),
        accessBindingProvider(), profileReadyWait(), networkLog()});
  });
}

TelegramLoginController& ProviderContainer::telegramLoginControllerProvider() {
  return lazy(_telegramLoginController, [&] {
    return std::make_unique<TelegramLoginController>(TelegramLoginController::Services{
        telegramAuthApiProvider(), meApiProvider(), sessionStoreProvider(), sessionSnapshotProvider(),
        accessBindingProvider(), deviceFingerprint(), profileReadyWait(), telegramLauncher(), clock(),
        _settings.botLink, _timing});
  });
}

TgOnlyKeyWatcher& ProviderContainer::tgOnlyKeyWatcherProvider() {
  return lazy(_tgOnlyKeyWatcher, [&] {
    return std::make_unique<TgOnlyKeyWatcher>(TgOnlyKeyWatcher::Services{meApiProvider(), sessionStoreProvider(),
                                                                         sessionSnapshotProvider(),
                                                                         accessBindingProvider(), profileReadyWait(),
                                                                         _timing});
  });
}

SessionController& ProviderContainer::sessionControllerProvider() {
  return lazy(_sessionController, [&] {
    return std::make_unique<SessionController>(SessionController::Services{
        meApiProvider(), sessionStoreProvider(), sessionSnapshotProvider(), accessBindingProvider(), networkLog()});
  });
}

SessionValidator& ProviderContainer::sessionValidatorProvider() {
  return lazy(_sessionValidator, [&] {
    // The validator is given the restored session from start-up, not the live snapshot notifier.
    return std::make_unique<SessionValidator>(SessionValidator::Services{
        meApiProvider(), sessionControllerProvider(), _restoredSession, accessBindingProvider()});
  });
}

ProfileController& ProviderContainer::profileControllerProvider() {
  return lazy(_profileController, [&] {
    auto controller = std::make_unique<ProfileController>(ProfileController::Services{
        meApiProvider(), profileReadyWait(), accessBindingProvider(), sessionSnapshotProvider(), networkLog()});
    // Wired before `lazy` stores the controller. This builds the Telegram login controller and the
    // key watcher if needed, and the controller itself is the connection's context, so Qt drops
    // the link when the controller is destroyed.
    _reloadOnAccountChanges(*controller, [target = controller.get()] { target->refresh(); });
    return controller;
  });
}

LinkedKeysController& ProviderContainer::linkedKeysControllerProvider() {
  return lazy(_linkedKeysController, [&] {
    auto controller = std::make_unique<LinkedKeysController>(
        LinkedKeysController::Services{meApiProvider(), accessBindingProvider(), sessionSnapshotProvider(),
                                       networkLog()});
    // Same reload wiring as the profile controller: a Telegram sign-in or a key-watcher change
    // makes the list refresh.
    _reloadOnAccountChanges(*controller, [target = controller.get()] { target->refresh(); });
    return controller;
  });
}

SessionsController& ProviderContainer::sessionsControllerProvider() {
  // Unlike the two controllers above, this one is not reloaded when the account changes.
  return lazy(_sessionsController,
              [&] { return std::make_unique<SessionsController>(meApiProvider(), networkLog()); });
}

void ProviderContainer::_reloadOnAccountChanges(QObject& target, std::function<void()> reload) {
  // A Telegram sign-in and the Telegram-only key watcher change the account behind the page.
  QObject::connect(&telegramLoginControllerProvider(), &TelegramLoginController::accountDataChanged, &target, reload);
  // Both sources are built on demand here, so the first account-page controller also brings up the
  // key watcher.
  QObject::connect(&tgOnlyKeyWatcherProvider(), &TgOnlyKeyWatcher::accountDataChanged, &target, reload);
}

}  // namespace qor::client
