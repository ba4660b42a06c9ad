/*
 * Lets several coroutines await one refresh outcome. complete stores the value, then emits
 * completed, and awaiters that arrive later read the stored value at once.
 */
#include "core/api/refresh_flight.h"

#include <QCoroSignal>

namespace qor::client {

QCoro::Task<bool> RefreshFlight::result() {
  if (_result) co_return *_result;
  co_return co_await qCoro(this, &RefreshFlight::completed);
}

void RefreshFlight::complete(bool refreshed) {
  _result = refreshed;
  Q_EMIT completed(refreshed);
}

}  // namespace qor::client
