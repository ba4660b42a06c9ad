#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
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

  // Waits at most `limit`; true when the event is set.
  asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration limit);

 private:
  // A wake-up sent before its waiter started waiting is kept, so none is ever lost.
  using Wakeup = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<std::shared_ptr<Wakeup>> waiters_;
};

}  // namespace qor::agent
