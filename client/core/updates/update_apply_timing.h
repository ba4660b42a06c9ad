#pragma once

#include <chrono>

namespace qor::client {

// The waits of the update flow; tests shorten them, the app uses these values.
struct UpdateApplyTiming {
  // The agent's progress is asked for this often.
  std::chrono::milliseconds statusPoll{std::chrono::seconds(2)};
  // This long without a usable progress answer fails the update.
  std::chrono::milliseconds watchdog{std::chrono::seconds(120)};
};

}  // namespace qor::client
