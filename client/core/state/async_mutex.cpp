/*
 * Implements AsyncMutex's lock and hand-off over a shared Queue. lock() either takes a free lock
 * at once or parks a SettleSignal at the back of the waiters. A Guard's release calls handOn,
 * which either clears locked or keeps it set and wakes the front waiter through a queued emit.
 */
#include "core/state/async_mutex.h"

#include <QCoroSignal>
#include <QMetaObject>

namespace qor::client {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The lock this guard holds is given up before it takes other's.
    release();
    _queue = std::move(other._queue);
  }
  return *this;
}

void AsyncMutex::Guard::release() {
  // exchange empties the guard first, so a later release or destructor does nothing.
  if (const auto queue = std::exchange(_queue, nullptr)) queue->handOn();
}

void AsyncMutex::Queue::handOn() {
  if (waiters.empty()) {
    locked = false;
    return;
  }
  // The lock passes straight to the first waiter, so nobody can slip in before it wakes.
  const auto next = waiters.front();
  waiters.pop_front();
  QMetaObject::invokeMethod(next.get(), &SettleSignal::settled, Qt::QueuedConnection);
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock() {
  const auto queue = _queue;
  if (!queue->locked) {
    queue->locked = true;
    co_return Guard(queue);
  }
  const auto turn = std::make_shared<SettleSignal>();
  queue->waiters.push_back(turn);
  co_await qCoro(turn.get(), &SettleSignal::settled);
  co_return Guard(queue);
}

}  // namespace qor::client
