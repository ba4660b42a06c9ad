#pragma once

#include <csignal>
#include <functional>
#include <thread>

namespace qor::dev_backend {

// Turns SIGINT and SIGTERM into a call on a helper thread instead of an asynchronous handler,
// so stopping may take locks. Construct it before any other thread starts: the signals are
// blocked in the constructing thread and so in every thread started after it.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> on_signal);
  ~TerminationSignals();

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  sigset_t signals_{};
  std::function<void()> on_signal_;
  std::atomic<bool> closing_{false};
  std::thread waiter_;
};

}  // namespace qor::dev_backend
