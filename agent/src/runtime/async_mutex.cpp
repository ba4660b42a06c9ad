/*
 * Implements the coroutine lock as a first-come line of one-slot channels, with all line state
 * guarded by mutex_. enqueue either takes a free lock at once or appends a fresh baton to
 * waiters_. acquire waits on that baton. unlock hands the lock straight to the front baton without
 * clearing locked_, so the lock never looks free between two holders. give_up runs from a Place's
 * destructor or on a cancelled wait: it either takes the place out of the line or, when its baton
 * was already handed the lock, passes the lock on.
 */
#include "runtime/async_mutex.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qor::agent {

AsyncMutex::Place AsyncMutex::enqueue(const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  if (!locked_) {
    locked_ = true;
    return Place(this, nullptr);
  }
  // One slot lets unlock's single send be stored even when this waiter has not begun to receive.
  auto baton = std::make_shared<Baton>(executor, 1);
  waiters_.push_back(baton);
  return Place(this, std::move(baton));
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  // The place is taken before any suspension; should acquire throw, it has already given the place
  // up, and the Place destructor then does nothing.
  Place place = enqueue(co_await asio::this_coro::executor);
  co_return co_await place.acquire();
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::Place::acquire() {
  if (baton_) {
    const auto [ec, handed] = co_await baton_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      give_up();
      throw std::system_error(ec);
    }
  }
  // Nulling the place's pointer hands ownership to the Guard, so the Place destructor no longer
  // gives up a lock that is now held.
  co_return Guard(std::exchange(mutex_, nullptr));
}

AsyncMutex::Place::~Place() { give_up(); }

void AsyncMutex::Place::give_up() {
  AsyncMutex* const mutex = std::exchange(mutex_, nullptr);
  if (mutex == nullptr) return;
  // Leave the line, or pass the lock on when it was handed over meanwhile (or was free at once).
  bool handed_over = true;
  if (baton_) {
    std::lock_guard lock(mutex->mutex_);
    const auto queued = std::find(mutex->waiters_.begin(), mutex->waiters_.end(), baton_);
    // A baton no longer in waiters_ was popped by unlock, so the lock already belongs to this
    // place and must be passed on.
    handed_over = queued == mutex->waiters_.end();
    if (!handed_over) mutex->waiters_.erase(queued);
  }
  if (handed_over) mutex->unlock();
}

void AsyncMutex::unlock() {
  std::shared_ptr<Baton> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Sent outside the lock with locked_ still true, so ownership moves directly to the waiter; each
  // baton is popped once and so receives exactly one send.
  next->try_send(std::error_code{}, true);
}

}  // namespace qor::agent
