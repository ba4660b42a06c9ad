#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>
#include <vector>

namespace qor::agent {

// The multi-threaded asynchronous runtime: one worker thread per logical processor.
// Destruction stops it, abandoning tasks still running, and joins the workers.
class AgentRuntime {
 public:
  // Throws std::system_error when a worker thread cannot be created.
  AgentRuntime();
  AgentRuntime(const AgentRuntime&) = delete;
  AgentRuntime& operator=(const AgentRuntime&) = delete;
  ~AgentRuntime();

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::jthread> workers_;
};

}  // namespace qor::agent
