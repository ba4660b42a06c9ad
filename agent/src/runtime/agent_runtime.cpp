/*
 * Runs one io_context on one worker per hardware thread, at least one. The work guard keeps run
 * from returning while the context has no work.
 */
#include "runtime/agent_runtime.h"

#include <algorithm>

namespace qor::agent {

AgentRuntime::AgentRuntime() : work_(asio::make_work_guard(io_)) {
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { io_.run(); });
}

AgentRuntime::~AgentRuntime() {
  work_.reset();
  io_.stop();
  workers_.clear();  // joins
}

}  // namespace qor::agent
