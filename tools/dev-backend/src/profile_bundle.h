#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace qor::dev_backend {

// The version of the profile bundle every gateway is expected to run. Bumping it tells
// connected clients (through the readiness long poll) to fetch their profile again.
class ProfileBundle {
 public:
  ProfileBundle(std::optional<std::string> initial_version, std::stop_token stop);

  std::string version() const;
  // Sets the given version, or the next numbered one, and wakes every waiting long poll.
  std::string bump(const std::optional<std::string>& explicit_version);
  // The current version: at once when it differs from `since`, otherwise when it changes,
  // `wait` runs out or the server stops.
  std::string wait_for_change(std::string_view since, std::chrono::seconds wait) const;

 private:
  std::stop_token stop_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  int generation_ = 1;
  std::string version_;
};

}  // namespace qor::dev_backend
