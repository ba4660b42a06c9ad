#pragma once

#include <asio/any_io_executor.hpp>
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

 private:
  // The hand-over to the next waiter; kept when it arrives before the waiter waits.
  using Baton = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

 public:
  // A place in the line, taken by a plain call, so that it can be taken together with other steps
  // under the caller's own lock; the lock itself is taken by acquire(). A place given up unused
  // lets the next one through.
  class Place {
   public:
    Place(Place&& other) noexcept
        : mutex_(std::exchange(other.mutex_, nullptr)), baton_(std::move(other.baton_)) {}
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

    // Waits for the turn of this place; once per place. Throws std::system_error when the wait
    // is cancelled, which gives the place up.
    asio::awaitable<Guard> acquire();

   private:
    friend class AsyncMutex;
    // Without a baton the lock was free and is already this place's.
    Place(AsyncMutex* mutex, std::shared_ptr<Baton> baton) : mutex_(mutex), baton_(std::move(baton)) {}
    void give_up();

    AsyncMutex* mutex_;  // null once acquired or given up
    std::shared_ptr<Baton> baton_;
  };

  // Joins the line now; waiting for the turn runs on `executor`.
  Place enqueue(const asio::any_io_executor& executor);

  // Throws std::system_error when the wait is cancelled.
  asio::awaitable<Guard> lock();

 private:
  void unlock();

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Baton>> waiters_;
};

}  // namespace qor::agent
