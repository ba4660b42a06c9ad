#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "time_text.h"

namespace qor::dev_backend {

// Locks a subject out after too many failed attempts within a sliding window, the way code
// guessing is slowed down.
class AttemptLimiter {
 public:
  AttemptLimiter(std::size_t max_failures, std::chrono::seconds window);

  // How long the subject must wait before trying again; none when it may try now.
  std::optional<std::chrono::seconds> locked_for(std::string_view subject, TimePoint now);
  void record_failure(std::string_view subject, TimePoint now);

 private:
  void forget_old(std::deque<TimePoint>& failures, TimePoint now) const;

  const std::size_t max_failures_;
  const std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<TimePoint>, std::less<>> failures_;
};

}  // namespace qor::dev_backend
