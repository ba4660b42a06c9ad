// Stop requests on Windows: console control events (Ctrl+C, Ctrl+Break, the console closing)
// and the service manager's controls, handed to the watchers that are alive.
#include "qor/platform/stop_signal_watcher.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "qor/platform/windows/stop_requests.h"

namespace qor::platform {

// The system calls its handlers without any context of ours, so the watchers are found here.
struct StopSignalWatcher::State {
  std::function<void(StopRequest)> on_request;
};

namespace {

std::mutex& watchers_mutex() {
  static std::mutex mutex;
  return mutex;
}

using Callback = std::function<void(StopRequest)>;

std::vector<const Callback*>& watchers() {
  static std::vector<const Callback*> list;
  return list;
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      windows_impl::deliver_stop_request(StopRequest::interrupt);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      windows_impl::deliver_stop_request(StopRequest::terminate);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void windows_impl::deliver_stop_request(StopRequest request) {
  // The lock also keeps a watcher from being destroyed while its callback runs.
  const std::lock_guard lock(watchers_mutex());
  for (const Callback* watcher : watchers()) (*watcher)(request);
}

void hold_stop_requests() { ::SetConsoleCtrlHandler(&on_console_event, TRUE); }

StopSignalWatcher::StopSignalWatcher(std::function<void(StopRequest)> on_request)
    : state_(std::make_unique<State>(State{std::move(on_request)})) {
  const std::lock_guard lock(watchers_mutex());
  watchers().push_back(&state_->on_request);
}

StopSignalWatcher::~StopSignalWatcher() {
  const std::lock_guard lock(watchers_mutex());
  std::erase(watchers(), &state_->on_request);
}

}  // namespace qor::platform
