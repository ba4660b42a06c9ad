/*
 * Checks the condition first, then again every 5 ms through sleepFor, and returns false once more
 * than the timeout has passed since the call began.
 */
#include "wait_until.h"

#include <QElapsedTimer>

#include "core/state/sleep_for.h"

namespace qor::client::testing {

QCoro::Task<bool> waitUntil(std::function<bool()> condition, std::chrono::milliseconds timeout) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition()) {
    if (std::chrono::milliseconds(elapsed.elapsed()) > timeout) co_return false;
    co_await sleepFor(std::chrono::milliseconds(5));
  }
  co_return true;
}

}  // namespace qor::client::testing
