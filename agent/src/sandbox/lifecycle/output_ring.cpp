/*
 * A mutex-guarded window of at most kCapacity lines, where appending to a full window evicts the
 * oldest.
 */
#include "sandbox/lifecycle/output_ring.h"

#include <algorithm>

namespace qor::agent::sandbox {

void OutputRing::append(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> OutputRing::tail(std::size_t count) const {
  std::lock_guard lock(mutex_);
  // Clamped to the held count, so asking for 50 lines when 10 are held returns all 10.
  const auto taken = static_cast<std::ptrdiff_t>(std::min(count, lines_.size()));
  return {lines_.end() - taken, lines_.end()};
}

}  // namespace qor::agent::sandbox
