#include "runtime/async_event.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qor::agent {

void AsyncEvent::set() {
  std::vector<std::shared_ptr<asio::steady_timer>> waiters;
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    waiters.swap(waiters_);
  }
  // A timer must be touched on its own executor, not on the caller's thread.
  for (auto& timer : waiters) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

bool AsyncEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

asio::awaitable<void> AsyncEvent::wait() {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                    asio::steady_timer::time_point::max());
  {
    std::lock_guard lock(mutex_);
    if (set_) co_return;
    waiters_.push_back(timer);
  }
  co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  std::lock_guard lock(mutex_);
  std::erase(waiters_, timer);
}

}  // namespace qor::agent
