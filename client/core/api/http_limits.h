#pragma once

#include <chrono>

namespace qor::client {

// Time limits of one exchange: reaching the server, sending the request, waiting for the answer.
struct HttpLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(5)};
  std::chrono::milliseconds send{std::chrono::seconds(10)};
  std::chrono::milliseconds receive{std::chrono::seconds(10)};
};

}  // namespace qor::client
