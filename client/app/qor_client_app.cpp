#include "app/qor_client_app.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>

#include "app/account_screens.h"
#include "app/providers/desktop_providers.h"
#include "app/providers/update_providers.h"
#include "app/providers/vpn_providers.h"
#include "app/router/app_router.h"
#include "app/window_placement.h"
#include "features/access/access_sheets.h"
#include "features/home/home_view_model.h"
#include "features/onboarding/onboarding_view_model.h"
#include "features/shell/shell_view_model.h"
#include "features/vpn/settings_view_model.h"
#include "ui/message_area.h"

namespace qor::client {

namespace {

Q_LOGGING_CATEGORY(lcApp, "qor.app")

// How long the tunnel may take to come down when the application ends before it ends anyway.
constexpr std::chrono::seconds kShutDownLimit{10};

// The root address of Telegram's web links (no bot): the first of the Telegram link hosts.
QUrl telegramWebRoot(const ClientSettings& settings) {
  return QUrl(QStringLiteral("https://%1/").arg(settings.telegramLinkHosts.value(0, QStringLiteral("t.me"))));
}

}  // namespace

QorClientApp::QorClientApp(ProviderContainer& providers, Options options)
    : _providers(providers), _options(std::move(options)) {
  _router = std::make_unique<AppRouter>(_providers.sessionSnapshotProvider());
  _messages = std::make_unique<MessageArea>();
  // What the update flow does is told in the window's message area.
  _providers.updates().updateApplyListenerProvider().setMessageHost(_messages.get());
  _sheets = std::make_unique<AccessSheets>();
  _account = std::make_unique<AccountScreens>(AccountScreens::Services{
      .providers = _providers,
      .sheets = *_sheets,
      .navigator = *_router,
      .messages = *_messages,
      .quit = [this] { quit(); },
  });
  _shell = std::make_unique<ShellViewModel>(ShellViewModel::Services{
      .navigator = *_router,
      .sessionSnapshot = _providers.sessionSnapshotProvider(),
      .updateOffer = updateOffer(),
      .startUpdate = [this] { _providers.updates().updateApplyProvider().start(); },
      .quit = [this] { quit(); },
  });
  _onboarding = std::make_unique<OnboardingViewModel>(*_router);
  VpnController& vpn = _providers.vpn().vpnControllerProvider();
  // The home page keeps the Telegram-only key watcher running for the whole session.
  _providers.tgOnlyKeyWatcherProvider();
  _home = std::make_unique<HomeViewModel>(HomeViewModel::Services{
      .accessBinding = _providers.accessBindingProvider(),
      .sessionSnapshot = _providers.sessionSnapshotProvider(),
      .vpn = vpn,
      .sessionController = _providers.sessionControllerProvider(),
      .telegram = _providers.telegramLauncher(),
      .telegramWebRoot = telegramWebRoot(_providers.settings()),
      .sheets = *_sheets,
      .navigator = *_router,
      .messages = *_messages,
      .clock = _providers.clock(),
      .connectionStats = _providers.vpn().connectionStatsPollerProvider(),
  });
  _settings = std::make_unique<SettingsViewModel>(SettingsViewModel::Services{
      .vpn = vpn,
      .killSwitch = _providers.vpn().killSwitchProvider(),
      .transport = _providers.vpn().transportPreferenceProvider(),
      .startup = _providers.desktop().startupSettingsProvider(),
  });
}

QorClientApp::~QorClientApp() {
  // The holders outlive the root: nothing of theirs may keep pointing at its message area.
  _providers.updates().updateApplyListenerProvider().setMessageHost(nullptr);
}

Observable<UpdateOffer>& QorClientApp::updateOffer() { return _providers.updates().updateOfferProvider(); }

bool QorClientApp::start(std::unique_ptr<RootScene> scene) {
  _scene = scene ? std::move(scene) : std::make_unique<RootScene>();
  QVariantMap properties = _account->sceneProperties();
  properties.insert(QVariantMap{
      // The start size, so the first layout is already the right one; the window manager's
      // placement (size, limits, centring) follows before the window is shown.
      {QStringLiteral("width"), WindowPlacement::kInitialSize.width()},
      {QStringLiteral("height"), WindowPlacement::kInitialSize.height()},
      {QStringLiteral("router"), QVariant::fromValue(_router.get())},
      {QStringLiteral("messages"), QVariant::fromValue(_messages.get())},
      {QStringLiteral("shell"), QVariant::fromValue(_shell.get())},
      {QStringLiteral("onboarding"), QVariant::fromValue(_onboarding.get())},
      {QStringLiteral("sheets"), QVariant::fromValue(_sheets.get())},
      {QStringLiteral("home"), QVariant::fromValue(_home.get())},
      {QStringLiteral("settings"), QVariant::fromValue(_settings.get())},
  });
  _window = _scene->build(properties);
  if (!_window) {
    qCCritical(lcApp) << "the root scene could not be built";
    return false;
  }
  // A window that really closes ends the application (the close event carries no public type to
  // connect to). Installed before the desktop's own filter, which sees a close request first and,
  // while the tray holds the application, hides the window instead.
  _window->installEventFilter(this);
  // The connection's stats are asked for only while the window can be seen.
  MainWindow& mainWindow = _providers.desktop().mainWindow();
  connect(&mainWindow, &MainWindow::onScreenChanged, &_providers.vpn().connectionStatsPollerProvider(),
          &ConnectionStatsPoller::setWindowOnScreen);
  mainWindow.attach(_window);
  if (_options.startHidden) {
    // No frame is drawn for a hidden window: what follows the first frame starts at once.
    WindowPlacement::prepare(*_window);
    QTimer::singleShot(0, this, &QorClientApp::_afterFirstFrame);
  } else {
    connect(_window, &QQuickWindow::frameSwapped, this, &QorClientApp::_afterFirstFrame, Qt::SingleShotConnection);
    WindowPlacement::prepareAndShow(*_window);
  }
  return true;
}

void QorClientApp::_afterFirstFrame() {
  _firstFrameShown = true;
  qCInfo(lcApp) << "first frame shown";
  // Right after the first frame, not inside its delivery.
  QTimer::singleShot(0, this, [this] {
    _providers.vpn().vpnControllerProvider().hydrateSettings();
    _providers.desktop().startupSettingsProvider().hydrate();
    _providers.desktop().initIntegrations();
    if (_options.startHidden && !_providers.desktop().windowsTrayProvider().hasIcon()) {
      WindowPlacement::prepareAndShow(*_window);
    }
    _providers.updates().startDiscovery();
    if (_providers.restoredSessionProvider()) _runValidation();
  });
}

QCoro::Task<void> QorClientApp::_runValidation() {
  QPointer<QorClientApp> self(this);
  auto& validator = _providers.sessionValidatorProvider();
  const auto outcome = co_await validator.validate();
  if (!self) co_return;
  if (!outcome) {
    _providers.networkLog().error(QStringLiteral("app"),
                                  QStringLiteral("session validation failed: ") + describe(outcome.error()));
    co_return;
  }
  if (const auto text = SessionValidator::messageFor(*outcome)) {
    _messages->clear();
    _messages->show(TransientMessage{.text = *text});
  }
  // Once per run: the restored session has just proven valid.
  if (*outcome == SessionValidationOutcome::ok && _providers.desktop().startupSettingsProvider().connectAtStart().value()) {
    _providers.vpn().vpnControllerProvider().connect();
  }
}

bool QorClientApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Close) _shutDown();
  return QObject::eventFilter(watched, event);
}

void QorClientApp::quit() { _providers.desktop().windowsTrayProvider().quit(); }

void QorClientApp::endSession() { _shutDown(); }

void QorClientApp::_shutDown() {
  if (_shuttingDown) return;
  _shuttingDown = true;
  // The process waits for the disconnect (within a limit): a tunnel left running by an app that is
  // gone would keep the user's traffic going where the app no longer shows it.
  QCoro::connect(_providers.vpn().vpnControllerProvider().disconnect(), this, [this] { _exit(); });
  QTimer::singleShot(kShutDownLimit, this, &QorClientApp::_exit);
}

void QorClientApp::_exit() {
  if (_exited) return;
  _exited = true;
  if (_options.exitApplication) _options.exitApplication();
}

}  // namespace qor::client
