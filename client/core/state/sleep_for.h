#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QTimer>
#include <chrono>

namespace qor::client {

// Resumes the awaiting coroutine after `delay`, on the event loop. Our own rather than QCoro's
// sleepFor, which lives in QCoro's compiled library: the client uses only QCoro's headers, so the
// builds that have no QCoro library (Windows) need nothing more.
inline QCoro::Task<void> sleepFor(std::chrono::milliseconds delay) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await qCoro(&timer, &QTimer::timeout);
}

}  // namespace qor::client
