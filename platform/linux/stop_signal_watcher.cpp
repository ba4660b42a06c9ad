#include "qor/platform/stop_signal_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

namespace qor::platform {
namespace {

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void hold_stop_requests() {
  // Blocked signals stay pending until the watcher thread collects them with sigtimedwait.
  const sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct StopSignalWatcher::State {
  std::atomic<bool> stopping{false};
  std::thread thread;
};

StopSignalWatcher::StopSignalWatcher(std::function<void(StopRequest)> on_request)
    : state_(std::make_unique<State>()) {
  state_->thread = std::thread([state = state_.get(), on_request = std::move(on_request)] {
    const sigset_t set = stop_signal_set();
    // Short waits let the destructor end the thread without sending it a signal.
    const timespec poll_interval{.tv_sec = 0, .tv_nsec = 100'000'000};
    while (!state->stopping.load()) {
      const int signal = sigtimedwait(&set, nullptr, &poll_interval);
      if (signal == SIGINT) on_request(StopRequest::interrupt);
      if (signal == SIGTERM) on_request(StopRequest::terminate);
    }
  });
}

StopSignalWatcher::~StopSignalWatcher() {
  state_->stopping.store(true);
  state_->thread.join();
}

}  // namespace qor::platform
