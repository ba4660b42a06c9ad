#pragma once

#include <chrono>

namespace qor::client {

// The waits of the update discovery; tests shorten them, the app uses these values.
struct UpdateCheckTiming {
  // A plain request for the latest manifest this often (besides the one at start).
  std::chrono::milliseconds pollPeriod{std::chrono::minutes(30)};
  // The first wait before the stream is opened again; it doubles per failed attempt ...
  std::chrono::milliseconds reconnectFirst{std::chrono::seconds(3)};
  // ... up to this.
  std::chrono::milliseconds reconnectLongest{std::chrono::seconds(60)};
  // Reaching the server, and waiting for the plain request's answer.
  std::chrono::milliseconds connectLimit{std::chrono::seconds(5)};
  std::chrono::milliseconds receiveLimit{std::chrono::seconds(8)};
};

}  // namespace qor::client
