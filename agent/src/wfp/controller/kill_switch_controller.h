#pragma once

#include <asio/awaitable.hpp>
#include <mutex>

namespace qor::agent::wfp {

// Engages and releases the firewall kill switch; at most one is in place at a time.
class KillSwitchController {
 public:
  bool is_engaged() const;

  // Removes the kill switch when one is in place; a call without one only logs a warning.
  asio::awaitable<void> disengage();

 private:
  mutable std::mutex mutex_;
  bool engaged_ = false;
};

}  // namespace qor::agent::wfp
