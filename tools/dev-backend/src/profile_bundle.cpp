/*
 * Keeps the expected bundle version under a mutex. bump changes it and wakes every waiter, and
 * waiters block in wait_for_change on a stop-aware condition variable.
 */
#include "profile_bundle.h"

namespace qor::dev_backend {

namespace {

std::string numbered_version(int generation) { return "bundle-" + std::to_string(generation); }

}  // namespace

ProfileBundle::ProfileBundle(std::optional<std::string> initial_version, std::stop_token stop)
    : stop_(std::move(stop)), version_(initial_version.value_or(numbered_version(1))) {}

std::string ProfileBundle::version() const {
  std::scoped_lock lock(mutex_);
  return version_;
}

std::string ProfileBundle::bump(const std::optional<std::string>& explicit_version) {
  std::string now_version;
  {
    std::scoped_lock lock(mutex_);
    ++generation_;
    // generation_ starts at 1 and rises on every bump, even one with an explicit version, so the
    // first unnamed bump yields "bundle-2".
    version_ = explicit_version.value_or(numbered_version(generation_));
    now_version = version_;
  }
  changed_.notify_all();
  return now_version;
}

std::string ProfileBundle::wait_for_change(std::string_view since, std::chrono::seconds wait) const {
  std::unique_lock lock(mutex_);
  // Returns at once when the version already differs; the stop token ends the wait on shutdown.
  changed_.wait_for(lock, stop_, wait, [&] { return version_ != since; });
  return version_;
}

}  // namespace qor::dev_backend
