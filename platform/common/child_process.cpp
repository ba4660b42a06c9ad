// The parts of ChildProcess that are the same on every system.
#include "qor/platform/child_process.h"

#include <utility>

namespace qor::platform {

ChildProcess::ChildProcess(int pid, ProcessExitWatch exit_watch, ProcessOutputStream out, ProcessOutputStream err)
    : pid_(pid), exit_watch_(std::move(exit_watch)), stdout_(std::move(out)), stderr_(std::move(err)) {}

// The source is left with pid -1, no streams, no tie failure and its reaped_ flag set to true.
// This object takes the source's previous reaped_ value and its exit watch.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_watch_(std::move(other.exit_watch_)),
      stdout_(std::exchange(other.stdout_, std::nullopt)),
      stderr_(std::exchange(other.stderr_, std::nullopt)),
      reaped_(other.reaped_.exchange(true)),
      tie_failure_(std::exchange(other.tie_failure_, std::nullopt)) {}

// std::exchange hands back the stream and leaves nullopt in its place, so only the first call
// returns it.
std::optional<ProcessOutputStream> ChildProcess::take_stdout() { return std::exchange(stdout_, std::nullopt); }

std::optional<ProcessOutputStream> ChildProcess::take_stderr() { return std::exchange(stderr_, std::nullopt); }

}  // namespace qor::platform
