#include "core/diagnostics/server_clock.h"

#include "core/diagnostics/http_date.h"

namespace qor::client {

void ServerClock::recordFromHttpDateHeader(const QString& value) {
  if (value.isEmpty()) return;
  const auto serverTime = parseHttpDate(value);
  if (!serverTime) return;
  // The header has one-second resolution; the device time is cut to match so equal clocks read as 0.
  const qint64 deviceSeconds = _now().toUTC().toSecsSinceEpoch();
  _skew = std::chrono::seconds(serverTime->toSecsSinceEpoch() - deviceSeconds);
}

}  // namespace qor::client
