/*
 * Records how a run ended only once, under the mutex, then wakes every waiter on the event.
 */
#include "sandbox/lifecycle/tunnel_end.h"

namespace qor::agent::sandbox {

void TunnelEnd::report(std::optional<std::string> loss_reason) {
  {
    std::lock_guard lock(mutex_);
    if (reported_) return;  // the first report wins
    reported_ = true;
    loss_reason_ = std::move(loss_reason);
  }
  // The event is set outside the lock, after the reason is stored.
  ended_.set();
}

asio::awaitable<std::optional<std::string>> TunnelEnd::wait() {
  co_await ended_.wait();
  std::lock_guard lock(mutex_);
  co_return loss_reason_;
}

}  // namespace qor::agent::sandbox
