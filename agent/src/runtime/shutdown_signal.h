#pragma once

#include <atomic>

#include "runtime/async_event.h"

namespace qor::agent {

// The agent's one stop signal. Raised by the stop control or Ctrl+C (a stop that was asked for),
// or by a failure the agent cannot go on after: a failed listener, a start that never became
// ready. Once raised it stays raised; a failure is remembered, so that the program can end with a
// failure status and its service manager start it again.
class ShutdownSignal {
 public:
  void raise() { event_.set(); }
  void raise_for_failure() {
    failed_.store(true);
    event_.set();
  }
  bool raised() const { return event_.is_set(); }
  // Whether any raise was for a failure.
  bool failed() const { return failed_.load(); }
  asio::awaitable<void> wait() { return event_.wait(); }

 private:
  AsyncEvent event_;
  std::atomic<bool> failed_{false};
};

}  // namespace qor::agent
