#include "sandbox/lifecycle/sandbox.h"

#include <algorithm>

namespace qor::agent::sandbox {

std::vector<std::string> Sandbox::log_tail(std::size_t count) const {
  std::lock_guard lock(mutex_);
  const std::size_t taken = std::min(count, logs_.size());
  return {logs_.end() - static_cast<std::ptrdiff_t>(taken), logs_.end()};
}

asio::awaitable<void> Sandbox::stop() { co_return; }

}  // namespace qor::agent::sandbox
