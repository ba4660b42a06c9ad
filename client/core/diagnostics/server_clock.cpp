#include "core/diagnostics/server_clock.h"

#include "core/diagnostics/http_date.h"

namespace qor::client {

void ServerClock::recordFromHttpDateHeader(const QString& value) {
  if (value.isEmpty()) return;
  const auto serverTime = parseHttpDate(value);
  if (!serverTime) return;
  // The device time keeps its milliseconds: cutting it to the header's whole seconds would bias
  // the skew by up to a second.
  _skew = std::chrono::milliseconds(serverTime->toMSecsSinceEpoch() - _now().toMSecsSinceEpoch());
}

}  // namespace qor::client
