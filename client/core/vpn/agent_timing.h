#pragma once

#include <chrono>

namespace qor::client {

// The waits of the agent client; tests shorten them, the app uses these values.
struct AgentTiming {
  // Opening the pipe is retried this long while it is missing or busy ...
  std::chrono::milliseconds openDeadline{std::chrono::seconds(5)};
  // ... with this pause between attempts.
  std::chrono::milliseconds openRetryPause{100};
  // After a start of the service, how long its pipe may take to appear ...
  std::chrono::milliseconds startDeadline{std::chrono::seconds(8)};
  // ... probed this long at a time ...
  std::chrono::milliseconds probeWait{200};
  // ... with this pause between probes.
  std::chrono::milliseconds probePause{50};
};

}  // namespace qor::client
