#pragma once

#include <QString>

#include "core/diagnostics/network_log.h"
#include "core/platform/login_item.h"
#include "core/state/observable.h"
#include "core/storage/startup_settings_store.h"

namespace qor::client {

// What the app does when it starts: connect once the restored session is valid, and be started
// by the desktop at login (hidden in the tray). Both are app-wide holders with their stored values
// loaded at start-up; the login entry follows its setting.
class StartupSettings {
 public:
  struct Services {
    PreferencesStore& preferences;
    LoginItem& loginItem;
    // The program the login entry starts: this executable.
    QString program;
    NetworkLog& log;
  };

  explicit StartupSettings(Services services);

  Observable<bool>& connectAtStart() { return _connectAtStart; }
  Observable<bool>& launchAtLogin() { return _launchAtLogin; }

  // Loads the stored values (once, at start-up). An entry that is on is written again: the
  // program may have moved since (a reinstall elsewhere).
  void hydrate();
  void setConnectAtStart(bool enabled);
  // Writes or removes the login entry first; when that fails the setting keeps its value.
  void setLaunchAtLogin(bool enabled);

 private:
  Services _services;
  StartupSettingsStore _store;
  Observable<bool> _connectAtStart{false};
  Observable<bool> _launchAtLogin{false};
};

}  // namespace qor::client
