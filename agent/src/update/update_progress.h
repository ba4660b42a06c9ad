#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "qor/error.h"
#include "update/update_phase.h"

namespace qor::agent::update {

// Numbers the accepted installations; only the newest may write the progress and the update folder.
using InstallationId = std::uint64_t;

// The agent's one update progress, and the guard that lets one installation at a time own it.
//
// An installation that hangs for more than the wedge limit can be overridden by a new one. The
// overridden one is not cancelled (it may be stuck in a system call), so every write it makes
// to the progress or the update folder goes through this object and is refused once a newer
// installation was accepted: two installations never write the same folder.
class UpdateProgress {
 public:
  using Clock = std::chrono::steady_clock;
  // After this long a running installation counts as wedged and may be overridden.
  static constexpr std::chrono::seconds kWedgedLimit{900};

  // Accepts a new installation at `now` unless one is running and younger than the wedge
  // limit ("update already in progress"). The phase becomes Downloading with zero counters.
  std::expected<InstallationId, std::string> begin(Clock::time_point now);

  // Replaces the phase when `installation` is still the newest; false otherwise.
  bool set(InstallationId installation, UpdatePhase phase);

  // Runs `work` on the update folder when `installation` is still the newest, while no other
  // installation can start its own folder work; fails with "superseded" otherwise.
  Status with_update_folder(InstallationId installation, const std::function<Status()>& work);

  bool is_current(InstallationId installation) const;
  UpdatePhase snapshot() const;

 private:
  mutable std::mutex phase_mutex_;
  UpdatePhase phase_ = Idle{};
  InstallationId newest_ = 0;

  std::mutex since_mutex_;
  std::optional<Clock::time_point> running_since_;

  // Held for each piece of folder work; taken after the phase lock is released, never together.
  std::mutex folder_mutex_;
};

// The text of a pipeline that stopped because a newer installation took over.
inline constexpr const char* kSupersededText = "superseded by a newer installation";

}  // namespace qor::agent::update
