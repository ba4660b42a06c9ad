#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qor::agent::sandbox {

// Owns the tunnel program's process and keeps its most recent output lines for diagnostics.
class Sandbox {
 public:
  static constexpr std::size_t kMaxLogLines = 200;

  // The last min(count, held) output lines, oldest first.
  std::vector<std::string> log_tail(std::size_t count) const;

  // Ends the tunnel program when one runs.
  asio::awaitable<void> stop();

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> logs_;
};

}  // namespace qor::agent::sandbox
