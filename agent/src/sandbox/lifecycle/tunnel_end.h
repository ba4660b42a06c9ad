#pragma once

#include <asio/awaitable.hpp>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/async_event.h"

namespace qor::agent::sandbox {

// How one successful run of the tunnel program ended, for whoever watches it: stopped on request,
// or lost because the program ended by itself.
class TunnelEnd {
 public:
  void report_stopped() { report(std::nullopt); }
  void report_lost(std::string reason) { report(std::move(reason)); }

  // Returns once the run has ended: the reason when it was lost, nothing when it was stopped.
  asio::awaitable<std::optional<std::string>> wait();

 private:
  void report(std::optional<std::string> loss_reason);

  std::mutex mutex_;
  bool reported_ = false;
  std::optional<std::string> loss_reason_;
  AsyncEvent ended_;
};

}  // namespace qor::agent::sandbox
