#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "qor/platform/session_user.h"
#include "qor/platform/windows/unique_handle.h"
#include "qor/platform/windows/user_file_writer.h"

namespace qor::platform::windows_impl {

// A UserFileWriter on a thread of its own, and the wait for it: no thread of the agent's runtime
// ever impersonates a user or waits on a user's files. A wait that is given up (the time limit, a
// cancellation) asks the system to abandon the thread's file call and leaves the thread to end
// by itself; it holds its own reference to everything it uses.
class UserFileThread : public std::enable_shared_from_this<UserFileThread> {
 public:
  // Starts the write; a thread that cannot be started is a failure to act as the user.
  static std::expected<std::shared_ptr<UserFileThread>, UserFileFailure> start(const asio::any_io_executor& executor,
                                                                               Session session, UserPrivateFile file);

  UserFileThread(const asio::any_io_executor& executor, Session session, UserPrivateFile file);

  // The write's outcome, or a failure once `limit` has passed or the wait is cancelled.
  asio::awaitable<std::expected<void, UserFileFailure>> finish(std::chrono::steady_clock::duration limit);

 private:
  // One message from whichever comes first: the thread's end (false) or the time limit (true).
  using Done = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

  void run();
  void abandon();

  UserFileWriter writer_;
  Done done_;
  std::mutex mutex_;
  UniqueHandle thread_;  // while the write runs, for cancelling its file call
  std::optional<std::expected<void, UserFileFailure>> outcome_;
};

}  // namespace qor::platform::windows_impl
