#pragma once

#include <algorithm>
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

// How often the tunnel's health is checked while it is up, and when a failing one counts as dead.
struct HealthTiming {
  // Between two checks while they pass: light enough for an idle machine.
  std::chrono::milliseconds idleInterval{std::chrono::minutes(3)};
  // After a failed check the next one comes sooner.
  std::chrono::milliseconds failedRecheck{std::chrono::seconds(10)};
  // Failed checks in a row that make the tunnel one that passes nothing.
  int failuresForNoTraffic = 3;
  // One check: reaching the backend and its answer.
  std::chrono::milliseconds requestLimit{std::chrono::seconds(10)};
};

// The pauses between recovery's reconnects: doubled after each failed one, up to a ceiling.
struct RecoveryTiming {
  std::chrono::milliseconds firstDelay{std::chrono::seconds(2)};
  std::chrono::milliseconds maxDelay{std::chrono::seconds(60)};
  // How often the shown countdown moves.
  std::chrono::milliseconds tick{std::chrono::seconds(1)};
};

// The pause after the `made`-th failed reconnect of recovery: the first delay, doubled after each
// further one, never above the ceiling.
inline std::chrono::milliseconds recoveryPause(const RecoveryTiming& timing, int made) {
  std::chrono::milliseconds pause = timing.firstDelay;
  for (int step = 1; step < made && pause < timing.maxDelay; ++step) pause *= 2;
  return std::min(pause, timing.maxDelay);
}

// The waits of the VPN controller; tests shorten them, the app uses these values.
struct VpnTiming {
  // How long either backend may take to bring the tunnel up.
  std::chrono::milliseconds handOverLimit{std::chrono::seconds(30)};
  WatchdogTiming watchdog;
  HealthTiming health;
  RecoveryTiming recovery;
  // A silent reconnect whose new profile could not be fetched tries again after this long.
  std::chrono::milliseconds swapRetryDelay{std::chrono::seconds(30)};
};

}  // namespace qor::client
