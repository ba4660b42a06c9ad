#include "termination_signals.h"

#include <pthread.h>

namespace qor::dev_backend {

TerminationSignals::TerminationSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  waiter_ = std::thread([this] {
    int received = 0;
    sigwait(&signals_, &received);
    if (!closing_.load()) on_signal_();
  });
}

TerminationSignals::~TerminationSignals() {
  // Wake the waiter with a signal of its own when no real one came; it then calls nothing.
  closing_.store(true);
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
}

}  // namespace qor::dev_backend
