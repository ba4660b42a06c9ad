#include "app/entry_sequence.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include "app/development_overrides.h"
#include "app/root_scene.h"
#include "core/storage/secure_store.h"
#include "core/storage/settings_preferences_store.h"

namespace qor::client {

namespace {

Q_LOGGING_CATEGORY(lcEntry, "qor.app")

}  // namespace

QCoro::Task<bool> EntrySequence::run() {
  auto secure = makeSystemSecureStore();
  auto preferences = std::make_shared<SettingsPreferencesStore>();
  auto store = std::make_shared<SessionStore>(*secure, *preferences);

  // The keyring answers on the event loop: the read is started first and the window's engine is
  // made while it runs, its scene compiling on the engine's own thread meanwhile.
  auto loading = store->load();
  auto scene = std::make_unique<RootScene>();

  // A store that cannot be read starts the app signed out; signing in again writes a fresh session.
  auto loaded = co_await std::move(loading);
  std::optional<PersistedSession> restored;
  if (loaded) {
    restored = std::move(*loaded);
  } else {
    qCWarning(lcEntry).noquote() << "the stored session could not be read:" << loaded.error().message;
  }

  ProviderOverrides overrides;
  overrides.settings = DevelopmentOverrides::apply(ClientSettings::fromBuild(), QProcessEnvironment::systemEnvironment());
  overrides.secureStore = secure;
  overrides.preferencesStore = preferences;
  overrides.sessionStore = store;
  overrides.restoredSession = restored;
  if (restored) overrides.accessBinding = AccessBinding::activeWithoutDetails();
  overrides.desktop.commandChannel = _channel;
  _providers = std::make_unique<ProviderContainer>(std::move(overrides));

  _root = std::make_unique<QorClientApp>(*_providers, QorClientApp::Options{
                                                          .exitApplication = [] { QCoreApplication::quit(); },
                                                          .startHidden = _startHidden,
                                                      });
  // Log-out, shut-down or a termination signal end the app the way quitting does: tunnel first.
  _sessionEnd = SessionEndWatcher::create();
  QObject::connect(_sessionEnd.get(), &SessionEndWatcher::ending, _root.get(), &QorClientApp::endSession);
  co_return _root->start(std::move(scene));
}

}  // namespace qor::client
