#pragma once

#include <QtGlobal>
#include <chrono>

namespace qor::client {

// What the tunnel is doing: how long it has been up, and the bytes its interface has sent and
// received since then, as the agent reads them.
struct ConnectionStats {
  std::chrono::seconds uptime{0};
  quint64 sentBytes = 0;
  quint64 receivedBytes = 0;
  bool operator==(const ConnectionStats&) const = default;
};

}  // namespace qor::client
