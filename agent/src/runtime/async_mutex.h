#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>

namespace qor::agent {

// A mutual-exclusion lock for coroutines: waiting for it suspends the coroutine, never a thread,
// so it may be held across waits. Waiters get the lock in the order they asked for it.
class AsyncMutex {
 public:
  // Holds the lock until destroyed.
  class Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (mutex_ != nullptr) mutex_->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_;
  };

  // Throws std::system_error when the wait is cancelled.
  asio::awaitable<Guard> lock();

 private:
  // The hand-over to the next waiter; kept when it arrives before the waiter waits.
  using Baton = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

  void unlock();

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Baton>> waiters_;
};

}  // namespace qor::agent
