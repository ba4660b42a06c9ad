/*
 * Decides per user, under a mutex, whether a refusal is logged, keeping each user's last logged
 * time and count left out.
 */
#include "ipc/refusal_throttle.h"

#include <iterator>
#include <utility>

namespace qor::agent::ipc {

std::optional<std::uint64_t> RefusalThrottle::admit(User user) {
  const Clock::time_point now = clock_();
  std::lock_guard lock(mutex_);
  // Users with nothing left out and an expired window are dropped first; if none qualify, the map
  // still grows.
  if (users_.size() >= kMaxUsers) forget_quiet_users(now);
  const auto [window, first] = users_.try_emplace(user, Window{.logged_at = now, .left_out = 0});
  if (first) return 0;
  if (now - window->second.logged_at < kWindow) {
    ++window->second.left_out;
    return std::nullopt;
  }
  // Refusals at 0s, 20s, 40s and 70s return 0, nothing, nothing, then 2.
  return std::exchange(window->second, Window{.logged_at = now, .left_out = 0}).left_out;
}

void RefusalThrottle::forget_quiet_users(Clock::time_point now) {
  for (auto user = users_.begin(); user != users_.end();) {
    const bool quiet = user->second.left_out == 0 && now - user->second.logged_at >= kWindow;
    user = quiet ? users_.erase(user) : std::next(user);
  }
}

}  // namespace qor::agent::ipc
