#pragma once

#include <sys/types.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include "qor/error.h"
#include "qor/platform/linux/unique_fd.h"
#include "qor/platform/linux/user_file_job.h"

namespace qor::platform::linux_impl {

// The short-lived process that carries out one UserFileJob. A process of its own can take on the
// user's identity without touching the agent's threads, and can be killed when the user's folder
// holds it up (a hanging file system, say): no thread of the agent ever waits on the user's files.
// Destroying it before it has ended kills it.
class UserFileChild {
 public:
  static Result<std::unique_ptr<UserFileChild>> start(const asio::any_io_executor& executor, const UserFileJob& job);

  UserFileChild(const UserFileChild&) = delete;
  UserFileChild& operator=(const UserFileChild&) = delete;
  ~UserFileChild();

  // Waits until the process has ended, killing it once `limit` has passed. The job's outcome;
  // a cancelled wait kills the process and gives a failure.
  asio::awaitable<std::expected<void, UserFileFailure>> finish(const UserFileJob& job,
                                                               std::chrono::steady_clock::duration limit);

 private:
  // Set by the timer once the limit has passed; it holds its own handle to the process.
  struct Deadline {
    UniqueFd process;
    std::atomic<bool> passed{false};
  };

  UserFileChild(const asio::any_io_executor& executor, pid_t pid, UniqueFd process, UniqueFd reports);
  std::optional<UserFileReport> last_report() const;
  std::expected<void, UserFileFailure> outcome(const UserFileJob& job, int status, bool timed_out) const;
  void kill();

  pid_t pid_;
  asio::posix::stream_descriptor exit_watch_;  // the process's pidfd: readable once it has ended
  UniqueFd reports_;
  asio::steady_timer timer_;
  std::shared_ptr<Deadline> deadline_;
  bool reaped_ = false;
};

}  // namespace qor::platform::linux_impl
