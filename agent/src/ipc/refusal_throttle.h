#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace qor::agent::ipc {

// Keeps any local account from filling the disk through the agent's log by connecting again and
// again: of the refusals of one user, at most one a minute is logged, and that one carries the
// number left out since the last one logged.
class RefusalThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  // A user whose process the kernel could not name counts as one user of its own.
  using User = std::optional<std::uint32_t>;

  static constexpr Clock::duration kWindow = std::chrono::minutes(1);
  // Users held before those with nothing left to report are forgotten.
  static constexpr std::size_t kMaxUsers = 4096;

  explicit RefusalThrottle(std::function<Clock::time_point()> clock = Clock::now) : clock_(std::move(clock)) {}

  // Nothing when this refusal is left out of the log; otherwise how many of the user's refusals
  // were left out since the last one logged.
  std::optional<std::uint64_t> admit(User user);

 private:
  struct Window {
    Clock::time_point logged_at;
    std::uint64_t left_out = 0;
  };
  void forget_quiet_users(Clock::time_point now);

  std::function<Clock::time_point()> clock_;
  std::mutex mutex_;
  std::map<User, Window> users_;
};

}  // namespace qor::agent::ipc
