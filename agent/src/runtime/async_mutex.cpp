#include "runtime/async_mutex.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qor::agent {

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto baton = std::make_shared<Baton>(co_await asio::this_coro::executor, 1);
  {
    std::lock_guard lock(mutex_);
    if (!locked_) {
      locked_ = true;
      co_return Guard(this);
    }
    waiters_.push_back(baton);
  }
  const auto [ec, handed] = co_await baton->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (!ec) co_return Guard(this);

  // Cancelled: leave the queue, or pass the lock on when it was handed over meanwhile.
  bool handed_over = false;
  {
    std::lock_guard lock(mutex_);
    const auto queued = std::find(waiters_.begin(), waiters_.end(), baton);
    handed_over = queued == waiters_.end();
    if (!handed_over) waiters_.erase(queued);
  }
  if (handed_over) unlock();
  throw std::system_error(ec);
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
  next->try_send(std::error_code{}, true);
}

}  // namespace qor::agent
