#pragma once

#include <chrono>

namespace qor::client {

// The waits of the profile-bundle watchdog.
struct WatchdogTiming {
  // Long-poll length asked of the server.
  int waitSeconds = 60;
  // Pause after a failed poll, and per turn while cooling down.
  std::chrono::milliseconds retryDelay{std::chrono::seconds(5)};
  // After a reconnect, no other one for this long.
  std::chrono::milliseconds cooldown{std::chrono::seconds(30)};
};

// The waits of the VPN controller; tests shorten them, the app uses these values.
struct VpnTiming {
  // How long either backend may take to bring the tunnel up.
  std::chrono::milliseconds handOverLimit{std::chrono::seconds(30)};
  WatchdogTiming watchdog;
};

}  // namespace qor::client
