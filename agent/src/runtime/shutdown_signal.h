#pragma once

#include "runtime/async_event.h"

namespace qor::agent {

// The agent's one stop signal. Raised by the stop control, Ctrl+C, a failed listener or a start
// that never became ready; once raised it stays raised.
class ShutdownSignal {
 public:
  void raise() { event_.set(); }
  bool raised() const { return event_.is_set(); }
  asio::awaitable<void> wait() { return event_.wait(); }

 private:
  AsyncEvent event_;
};

}  // namespace qor::agent
