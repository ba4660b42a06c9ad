#pragma once

#include <QCoroTask>
#include <deque>
#include <memory>

#include "core/state/settle_signal.h"

namespace qor::client {

// A first-come first-served lock for coroutines on one thread. A waiter is let in on the next turn
// of the event loop after the holder releases, never from inside the release.
class AsyncMutex {
  struct Queue;

 public:
  // Holds the lock until destroyed (or released); keeps the queue alive even if the mutex is gone.
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    void release();

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<Queue> queue) : _queue(std::move(queue)) {}
    std::shared_ptr<Queue> _queue;
  };

  AsyncMutex() : _queue(std::make_shared<Queue>()) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  QCoro::Task<Guard> lock();
  bool locked() const { return _queue->locked; }

 private:
  struct Queue {
    bool locked = false;
    std::deque<std::shared_ptr<SettleSignal>> waiters;

    void handOn();
  };

  std::shared_ptr<Queue> _queue;
};

}  // namespace qor::client
