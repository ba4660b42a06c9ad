#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "time_text.h"

namespace qor::dev_backend {

// Shifts the "Date" header of every answer, so clients can be shown a server clock that
// disagrees with theirs. Token lifetimes keep using the real clock.
class ClockSkew {
 public:
  void set(std::chrono::seconds skew);
  std::chrono::seconds get() const;
  std::string date_header(TimePoint now) const;

 private:
  std::atomic<long long> seconds_{0};
};

}  // namespace qor::dev_backend
