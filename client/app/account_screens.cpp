/*
 * Builds every account-screen view model once, in the constructor, from the app-wide provider
 * container, and hands them to the window as named scene properties. The linked-keys, profile and
 * sessions controllers are passed as lambdas that call the container's provider only when a view
 * model invokes them, so building these view models does not request those controllers. KeySwitch
 * is built first because the switch-key view model keeps a reference to it. The members are
 * destroyed in reverse declaration order, so KeySwitch goes last and outlives that reference.
 */
#include "app/account_screens.h"

#include "app/providers/vpn_providers.h"

namespace qor::client {

AccountScreens::AccountScreens(Services services) {
  ProviderContainer& app = services.providers;
  const QUrl botLink = app.settings().botLink;
  // The lambdas capture the container by reference, so the container must outlive every view model
  // that stores one. Each call repeats the provider lookup instead of caching the controller.
  const auto linkedKeys = [&app]() -> LinkedKeysController& { return app.linkedKeysControllerProvider(); };
  const auto profile = [&app]() -> ProfileController& { return app.profileControllerProvider(); };

  // This must stay ahead of `_switchKey`, which binds `*_keySwitch`. Moving it later would
  // dereference a null pointer.
  _keySwitch = std::make_unique<KeySwitch>(KeySwitch::Services{
      .meApi = app.meApiProvider(),
      .sessionStore = app.sessionStoreProvider(),
      .sessionSnapshot = app.sessionSnapshotProvider(),
      .accessBinding = app.accessBindingProvider(),
      .vpn = app.vpn().vpnControllerProvider(),
      .readiness = app.profileReadyWait(),
      .reloadKeys = [linkedKeys] { linkedKeys().refresh(); },
      .reloadProfile = [profile] { profile().refresh(); },
  });
  _enterKey = std::make_unique<EnterKeyViewModel>(EnterKeyViewModel::Services{
      .redeem = app.accessRedeemControllerProvider(),
      .fingerprint = app.deviceFingerprint(),
      .sheets = services.sheets,
      .telegram = app.telegramLauncher(),
      .botLink = botLink,
  });
  _tgLogin = std::make_unique<TgLoginViewModel>(TgLoginViewModel::Services{
      .login = app.telegramLoginControllerProvider(),
      .sheets = services.sheets,
      .messages = services.messages,
  });
  _switchKey = std::make_unique<SwitchKeyViewModel>(SwitchKeyViewModel::Services{
      .redeem = app.accessRedeemControllerProvider(),
      .linkedKeys = linkedKeys,
      .keySwitch = *_keySwitch,
      .sessionStore = app.sessionStoreProvider(),
      .fingerprint = app.deviceFingerprint(),
      .sheets = services.sheets,
      .telegram = app.telegramLauncher(),
      .botLink = botLink,
      .clock = app.clock(),
  });
  _profile = std::make_unique<ProfilePageViewModel>(ProfilePageViewModel::Services{
      .profile = profile,
      .linkedKeys = linkedKeys,
      .sessionStore = app.sessionStoreProvider(),
      .accessBinding = app.accessBindingProvider(),
      .sheets = services.sheets,
      .vpn = app.vpn().vpnControllerProvider(),
      .sessionController = app.sessionControllerProvider(),
      .navigator = services.navigator,
      .quit = services.quit,
  });
  _summary = std::make_unique<AccountSummaryViewModel>(AccountSummaryViewModel::Services{
      .accessBinding = app.accessBindingProvider(),
      .messages = services.messages,
      .telegram = app.telegramLauncher(),
      .botLink = botLink,
  });
  // The sessions controller is deferred in the same way as linked keys and profile, but only this
  // view model uses it.
  _sessions = std::make_unique<SessionsViewModel>(SessionsViewModel::Services{
      .sessions = [&app]() -> SessionsController& { return app.sessionsControllerProvider(); },
      .clock = app.clock(),
  });
  _linkedKeys = std::make_unique<LinkedKeysViewModel>(LinkedKeysViewModel::Services{
      .linkedKeys = linkedKeys,
      .messages = services.messages,
      .telegram = app.telegramLauncher(),
      .botLink = botLink,
      .clock = app.clock(),
  });
}

// The destructor is defaulted here rather than in the header, so the member types only need to be
// complete where this file includes them.
AccountScreens::~AccountScreens() = default;

// Each value wraps a raw pointer owned by this object, so the scene that reads these keys must not
// outlive it. The key names are what the scene looks up, and they differ from some accessor names,
// such as profileSummary for summary().
QVariantMap AccountScreens::sceneProperties() const {
  return {
      {QStringLiteral("enterKey"), QVariant::fromValue(enterKey())},
      {QStringLiteral("tgLogin"), QVariant::fromValue(tgLogin())},
      {QStringLiteral("switchKey"), QVariant::fromValue(switchKey())},
      {QStringLiteral("profile"), QVariant::fromValue(profile())},
      {QStringLiteral("profileSummary"), QVariant::fromValue(summary())},
      {QStringLiteral("profileSessions"), QVariant::fromValue(sessions())},
      {QStringLiteral("profileKeys"), QVariant::fromValue(linkedKeys())},
  };
}

}  // namespace qor::client
