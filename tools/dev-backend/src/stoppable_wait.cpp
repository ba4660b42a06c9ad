/*
 * Sleeps until a deadline on a local condition variable that nothing notifies, so only the
 * deadline or a stop request ends the wait.
 */
#include "stoppable_wait.h"

#include <condition_variable>
#include <mutex>

namespace qor::dev_backend {

bool wait_unless_stopped(const std::stop_token& stop, std::chrono::steady_clock::time_point due) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  never_notified.wait_until(lock, stop, due, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace qor::dev_backend
