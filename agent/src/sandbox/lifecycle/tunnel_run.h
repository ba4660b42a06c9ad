#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "qor/error.h"
#include "qor/platform/child_process.h"
#include "runtime/async_event.h"
#include "sandbox/lifecycle/output_ring.h"
#include "sandbox/lifecycle/tunnel_end.h"

namespace qor::agent::sandbox {

// One started tunnel process with the tasks that watch it: a single exit waiter, whose outcome every
// other waiter reads, and the two output readers.
class TunnelRun : public std::enable_shared_from_this<TunnelRun> {
 public:
  explicit TunnelRun(platform::ChildProcess process) : process_(std::move(process)) {}

  // Starts the exit waiter and the readers that copy the output into `ring`.
  void watch(const asio::any_io_executor& executor, std::shared_ptr<OutputRing> ring);

  int pid() const { return process_.pid(); }
  platform::ChildProcess& process() { return process_; }
  bool has_exited() const { return exited_.is_set(); }

  // The exit status, or the failure of waiting for it; nothing when `limit` passed first.
  asio::awaitable<std::optional<Result<platform::ExitStatus>>> wait_exit(std::chrono::steady_clock::duration limit);
  asio::awaitable<Result<platform::ExitStatus>> wait_exit();

  // The outcome of the exit wait; only meaningful once has_exited().
  const Result<platform::ExitStatus>& exit_status() const { return exit_; }

  // Waits, at most `limit`, until both output streams have been read to their end.
  asio::awaitable<void> wait_output_closed(std::chrono::steady_clock::duration limit);

  const std::shared_ptr<TunnelEnd>& end() const { return end_; }

 private:
  asio::awaitable<void> wait_for_exit();
  // `closed` is a member of this run, which the spawning task keeps alive.
  asio::awaitable<void> copy_output(std::optional<platform::ProcessOutputStream> stream, std::string prefix,
                                    std::shared_ptr<OutputRing> ring, AsyncEvent& closed);

  platform::ChildProcess process_;
  Result<platform::ExitStatus> exit_ = fail("not exited");  // written once, before exited_ is set
  AsyncEvent exited_;
  AsyncEvent stdout_closed_;
  AsyncEvent stderr_closed_;
  std::shared_ptr<TunnelEnd> end_ = std::make_shared<TunnelEnd>();
};

}  // namespace qor::agent::sandbox
