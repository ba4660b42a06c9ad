#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <mutex>
#include <vector>

namespace qor::agent {

// A one-shot event: once set it stays set, wakes every current waiter, and later waits return
// at once. set() is safe from any thread, also from threads outside the runtime.
class AsyncEvent {
 public:
  void set();
  bool is_set() const;

  // Returns when the event is set, or when the wait itself is cancelled.
  asio::awaitable<void> wait();

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<std::shared_ptr<asio::steady_timer>> waiters_;
};

}  // namespace qor::agent
