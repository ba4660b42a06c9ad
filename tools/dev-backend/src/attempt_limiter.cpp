#include "attempt_limiter.h"

namespace qor::dev_backend {

AttemptLimiter::AttemptLimiter(std::size_t max_failures, std::chrono::seconds window)
    : max_failures_(max_failures), window_(window) {}

std::optional<std::chrono::seconds> AttemptLimiter::locked_for(std::string_view subject, TimePoint now) {
  std::scoped_lock lock(mutex_);
  const auto it = failures_.find(subject);
  if (it == failures_.end()) return std::nullopt;
  forget_old(it->second, now);
  if (it->second.size() < max_failures_) return std::nullopt;
  // Free again once the oldest failure leaves the window; rounded up so a client that waits
  // exactly that long is let in.
  const auto remaining = it->second.front() + window_ - now;
  return std::chrono::ceil<std::chrono::seconds>(remaining);
}

void AttemptLimiter::record_failure(std::string_view subject, TimePoint now) {
  std::scoped_lock lock(mutex_);
  auto& failures = failures_[std::string(subject)];
  forget_old(failures, now);
  failures.push_back(now);
}

void AttemptLimiter::forget_old(std::deque<TimePoint>& failures, TimePoint now) const {
  while (!failures.empty() && failures.front() + window_ <= now) failures.pop_front();
}

}  // namespace qor::dev_backend
