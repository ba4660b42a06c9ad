/*
 * Starts a run's watchers as detached tasks. One task waits for the exit and stores its outcome
 * before setting exited_. Two tasks copy stdout and stderr lines into the shared ring and set
 * their closed events. Callers await these events, with or without a limit, instead of waiting on
 * the process.
 */
#include "sandbox/lifecycle/tunnel_run.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "sandbox/lifecycle/output_reader.h"

namespace qor::agent::sandbox {

void TunnelRun::watch(const asio::any_io_executor& executor, std::shared_ptr<OutputRing> ring) {
  // Each task keeps the run alive until it ends.
  asio::co_spawn(executor, [self = shared_from_this()] { return self->wait_for_exit(); }, asio::detached);
  asio::co_spawn(
      executor,
      [self = shared_from_this(), stream = process_.take_stdout(), ring]() mutable {
        return self->copy_output(std::move(stream), "[out] ", std::move(ring), self->stdout_closed_);
      },
      asio::detached);
  asio::co_spawn(
      executor,
      [self = shared_from_this(), stream = process_.take_stderr(), ring]() mutable {
        return self->copy_output(std::move(stream), "[err] ", std::move(ring), self->stderr_closed_);
      },
      asio::detached);
}

asio::awaitable<void> TunnelRun::copy_output(std::optional<platform::ProcessOutputStream> stream, std::string prefix,
                                             std::shared_ptr<OutputRing> ring, AsyncEvent& closed) {
  // With no stream to read, the closed event is still set, so wait_output_closed does not sit out
  // its limit.
  if (stream) co_await copy_output_lines(std::move(*stream), std::move(prefix), std::move(ring));
  closed.set();
}

asio::awaitable<void> TunnelRun::wait_for_exit() {
  // exit_ is written before the event is set, so every waiter that wakes reads the final outcome.
  exit_ = co_await process_.wait();
  exited_.set();
}

asio::awaitable<std::optional<Result<platform::ExitStatus>>> TunnelRun::wait_exit(
    std::chrono::steady_clock::duration limit) {
  const bool exited = co_await exited_.wait_for(limit);
  if (!exited) co_return std::nullopt;
  co_return exit_;
}

asio::awaitable<Result<platform::ExitStatus>> TunnelRun::wait_exit() {
  co_await exited_.wait();
  co_return exit_;
}

asio::awaitable<void> TunnelRun::wait_output_closed(std::chrono::steady_clock::duration limit) {
  // Both streams share one deadline. If stdout uses 300 ms of a 500 ms limit, stderr gets the
  // remaining 200 ms, and never less than zero.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  co_await stdout_closed_.wait_for(limit);
  co_await stderr_closed_.wait_for(std::max(deadline - std::chrono::steady_clock::now(),
                                            std::chrono::steady_clock::duration::zero()));
}

}  // namespace qor::agent::sandbox
