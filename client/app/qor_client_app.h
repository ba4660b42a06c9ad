#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QCoroTask>
#include <functional>
#include <memory>

#include "app/providers/provider_container.h"
#include "app/root_scene.h"
#include "core/updates/update_offer.h"

namespace qor::client {

class AccessSheets;
class AccountScreens;
class AppRouter;
class HomeViewModel;
class MessageArea;
class OnboardingViewModel;
class SettingsViewModel;
class ShellViewModel;

// The application's root: builds the window with its theme, message area and router, runs the
// work scheduled for right after the first frame (the one validation of a restored session), and
// ends the application.
class QorClientApp : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // Ends the process once the root has let go of everything (the Qt application quits).
    std::function<void()> exitApplication;
    // Started by the desktop at login: the window stays hidden in the tray (shown after all when
    // there is no tray to bring it back from).
    bool startHidden = false;
  };

  QorClientApp(ProviderContainer& providers, Options options);
  ~QorClientApp() override;

  // Builds the root scene and shows the window; false when the scene could not be built. `scene`
  // is one already compiling (see RootScene); without it, the root compiles its own.
  bool start(std::unique_ptr<RootScene> scene = nullptr);

  QQuickWindow* window() const { return _window; }
  AppRouter& router() { return *_router; }
  MessageArea& messages() { return *_messages; }
  AccessSheets& sheets() { return *_sheets; }
  AccountScreens& account() { return *_account; }
  // What the sidebar's update button offers; the update flow publishes into it.
  Observable<UpdateOffer>& updateOffer();
  bool firstFrameShown() const { return _firstFrameShown; }

  // Ends the application (without signing out), as the tray's "Выход" does: the VPN is
  // disconnected first.
  void quit();
  // The desktop session ends (log out, shut down) or the system asks the app to end: the tunnel
  // goes down within the shut-down limit, then the application ends.
  void endSession();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _afterFirstFrame();
  QCoro::Task<void> _runValidation();
  // The application is leaving its window: the tunnel goes down before the process ends.
  void _shutDown();
  void _exit();

  ProviderContainer& _providers;
  Options _options;
  std::unique_ptr<AppRouter> _router;
  std::unique_ptr<MessageArea> _messages;
  std::unique_ptr<AccessSheets> _sheets;
  std::unique_ptr<AccountScreens> _account;
  std::unique_ptr<ShellViewModel> _shell;
  std::unique_ptr<OnboardingViewModel> _onboarding;
  std::unique_ptr<HomeViewModel> _home;
  std::unique_ptr<SettingsViewModel> _settings;
  // Declared last: the scene goes before the models it binds to.
  std::unique_ptr<RootScene> _scene;
  QPointer<QQuickWindow> _window;
  bool _firstFrameShown = false;
  bool _shuttingDown = false;
  bool _exited = false;
};

}  // namespace qor::client
