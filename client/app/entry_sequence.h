#pragma once

#include <QCoroTask>
#include <memory>

#include "app/providers/provider_container.h"
#include "app/qor_client_app.h"
#include "core/desktop/desktop_command_channel.h"
#include "core/desktop/session_end_watcher.h"

namespace qor::client {

// The desktop app's start-up: the stored session is loaded before the root exists, so the first
// frame already knows whether somebody is signed in; then the holders get their starting values
// and the root is built.
class EntrySequence {
 public:
  // `channel` is the desktop channel this start serves (see DesktopLaunch); `startHidden`: the
  // window stays in the tray (a start at login).
  EntrySequence(std::shared_ptr<DesktopCommandChannel> channel, bool startHidden)
      : _channel(std::move(channel)), _startHidden(startHidden) {}

  // Loads the session, builds the holders and the root; false when the window could not be built.
  QCoro::Task<bool> run();

 private:
  std::shared_ptr<DesktopCommandChannel> _channel;
  bool _startHidden = false;
  std::unique_ptr<SessionEndWatcher> _sessionEnd;
  std::unique_ptr<ProviderContainer> _providers;
  // Declared last: the root binds to the holders and goes first.
  std::unique_ptr<QorClientApp> _root;
};

}  // namespace qor::client
