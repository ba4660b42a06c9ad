#pragma once

#include <functional>
#include <memory>

namespace qor::platform {

enum class StopRequest {
  interrupt,  // Ctrl+C at the console
  terminate,  // the service manager's stop or the system's shutdown
};

// Keeps interrupt and terminate requests from killing the process so that a watcher can handle
// them. Call first thing in main, before any thread exists; processes started later get the
// default handling back.
void hold_stop_requests();

// Calls `on_request` on its own thread for every interrupt or terminate request until destroyed.
class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(std::function<void(StopRequest)> on_request);
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;
  ~StopSignalWatcher();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qor::platform
