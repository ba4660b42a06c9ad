#pragma once

#include <chrono>

namespace qor::client {

// The waits between attempts to open the update stream: the first, then twice the one before,
// never below the first nor above the longest (3, 6, 12, 24, 48, 60, 60 ... seconds). A
// connection that opens starts the row again.
class ReconnectBackoff {
 public:
  ReconnectBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);

  // The wait before the next attempt; the one after it doubles.
  std::chrono::milliseconds next();
  void reset() { _current = _first; }

 private:
  std::chrono::milliseconds _first;
  std::chrono::milliseconds _longest;
  std::chrono::milliseconds _current;
};

}  // namespace qor::client
