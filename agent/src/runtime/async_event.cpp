/*
 * A one-shot event for coroutines. set flips a flag once and wakes each registered waiter through
 * its one-slot channel. wait registers a channel unless the event is already set. wait_for races
 * wait against a timer.
 */
#include "runtime/async_event.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/first_of.h"

namespace qor::agent {

void AsyncEvent::set() {
  std::vector<std::shared_ptr<Wakeup>> waiters;
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    // The waiters are taken out under the lock and woken after it is released, so no channel send
    // runs while the mutex is held.
    waiters.swap(waiters_);
  }
  for (auto& waiter : waiters) waiter->try_send(std::error_code{}, true);
}

bool AsyncEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

asio::awaitable<void> AsyncEvent::wait() {
  auto waiter = std::make_shared<Wakeup>(co_await asio::this_coro::executor, 1);
  {
    std::lock_guard lock(mutex_);
    if (set_) co_return;
    waiters_.push_back(waiter);
  }
  co_await waiter->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  std::lock_guard lock(mutex_);
  std::erase(waiters_, waiter);
}

asio::awaitable<bool> AsyncEvent::wait_for(std::chrono::steady_clock::duration limit) {
  if (is_set()) co_return true;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // Whichever ends first cancels the other.
  co_await first_of(wait(), timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  // Returns the flag rather than which branch finished, so a set that races the timer still
  // counts.
  co_return is_set();
}

}  // namespace qor::agent
