#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qor::agent::sandbox {

// The most recent output lines of the tunnel program across its runs, oldest first. It has its own
// short lock so that the output readers never wait behind a start or a stop of the tunnel.
class OutputRing {
 public:
  static constexpr std::size_t kCapacity = 200;

  // Drops the oldest line first when the ring is full.
  void append(std::string line);

  // The last min(count, held) lines, oldest first.
  std::vector<std::string> tail(std::size_t count) const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

}  // namespace qor::agent::sandbox
