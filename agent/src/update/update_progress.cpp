#include "update/update_progress.h"

#include "update/update_log.h"

namespace qor::agent::update {

std::expected<InstallationId, std::string> UpdateProgress::begin(Clock::time_point now) {
  std::lock_guard phase_lock(phase_mutex_);
  if (is_running(phase_)) {
    std::lock_guard since_lock(since_mutex_);
    if (running_since_ && now - *running_since_ <= kWedgedLimit) return std::unexpected("update already in progress");
    if (running_since_) kLog.warn("overriding a wedged update (running > 900s)");
  }
  phase_ = Downloading{};
  const InstallationId accepted = ++newest_;
  {
    std::lock_guard since_lock(since_mutex_);
    running_since_ = now;
  }
  return accepted;
}

bool UpdateProgress::set(InstallationId installation, UpdatePhase phase) {
  std::lock_guard lock(phase_mutex_);
  if (installation != newest_) return false;
  phase_ = std::move(phase);
  return true;
}

Status UpdateProgress::with_update_folder(InstallationId installation, const std::function<Status()>& work) {
  std::lock_guard folder_lock(folder_mutex_);
  // Acceptance only moves forward, so a newer installation accepted after this check waits
  // for the lock before its own first folder work, and then finds this one refused.
  if (!is_current(installation)) return fail(kSupersededText);
  return work();
}

bool UpdateProgress::is_current(InstallationId installation) const {
  std::lock_guard lock(phase_mutex_);
  return installation == newest_;
}

UpdatePhase UpdateProgress::snapshot() const {
  std::lock_guard lock(phase_mutex_);
  return phase_;
}

}  // namespace qor::agent::update
