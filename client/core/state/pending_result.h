#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <chrono>
#include <memory>
#include <optional>

#include "core/state/settle_signal.h"

namespace qor::client {

// The result of a task that runs to its end whether anyone still waits for it: a caller may stop
// waiting after a time limit and still learn later what the abandoned task came to.
template <typename T>
class PendingResult {
 public:
  // Starts following `task`; the task runs on regardless of who waits.
  static std::shared_ptr<PendingResult> follow(QCoro::Task<T> task) {
    auto pending = std::shared_ptr<PendingResult>(new PendingResult());
    _settleFrom(pending, std::move(task));
    return pending;
  }

  bool settled() const { return _value.has_value(); }
  // Empty until settled.
  const std::optional<T>& value() const { return _value; }

  // True when the task settled within `limit`.
  QCoro::Task<bool> waitFor(std::chrono::milliseconds limit) {
    if (settled()) co_return true;
    co_await qCoro(&_signal, &SettleSignal::settled, limit);
    co_return settled();
  }

  QCoro::Task<void> wait() {
    if (!settled()) co_await qCoro(&_signal, &SettleSignal::settled);
  }

 private:
  PendingResult() = default;

  // A free coroutine holding its own reference, so the state lives until the task ends.
  static QCoro::Task<void> _settleFrom(std::shared_ptr<PendingResult> self, QCoro::Task<T> task) {
    self->_value = co_await task;
    Q_EMIT self->_signal.settled();
  }

  std::optional<T> _value;
  SettleSignal _signal;
};

}  // namespace qor::client
