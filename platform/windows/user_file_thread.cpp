/*
 * Runs a UserFileWriter on a detached thread and lets a coroutine wait for it with a time limit.
 * start gives the thread its own shared pointer, so the object lives until both the thread and the
 * waiter are done with it. run stores the writer's outcome under mutex_ and sends false on done_.
 * finish arms a timer that sends true instead and takes whichever message arrives first. On a
 * timeout or an error, finish calls abandon, which cancels the thread's blocking I/O through the
 * handle that run keeps in thread_ while it works.
 */
#include "qor/platform/windows/user_file_thread.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <system_error>
#include <thread>

#include "qor/platform/windows/win_text.h"

namespace qor::platform::windows_impl {

std::expected<std::shared_ptr<UserFileThread>, UserFileFailure> UserFileThread::start(
    const asio::any_io_executor& executor, Session session, UserPrivateFile file) {
  auto work = std::make_shared<UserFileThread>(executor, std::move(session), std::move(file));
  try {
    // The lambda holds its own copy of the shared pointer, so the object outlives a caller that
    // stops waiting; a thread that cannot start is reported as a failure at the first step.
    std::thread([work] { work->run(); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(UserFileFailure{.step = UserFileStep::act_as_user, .error = Error(e.what())});
  }
  return work;
}

UserFileThread::UserFileThread(const asio::any_io_executor& executor, Session session, UserPrivateFile file)
    : writer_(std::move(session), std::move(file)), done_(executor, 1) {}

void UserFileThread::run() {
  {
    const std::lock_guard lock(mutex_);
    HANDLE self = nullptr;
    // CancelSynchronousIo needs a real thread handle with THREAD_TERMINATE access, and
    // GetCurrentThread gives only a pseudo-handle.
    if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, THREAD_TERMINATE,
                          FALSE, 0)) {
      thread_.reset(self);
    }
  }
  auto outcome = writer_.run();
  {
    const std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    // The handle is dropped under the same lock that stores the outcome, so an abandon that comes
    // after the write has ended cancels nothing on this thread.
    thread_.reset();
  }
  done_.try_send(std::error_code{}, false);
}

void UserFileThread::abandon() {
  const std::lock_guard lock(mutex_);
  if (thread_.valid()) ::CancelSynchronousIo(thread_.get());
}

asio::awaitable<std::expected<void, UserFileFailure>> UserFileThread::finish(
    std::chrono::steady_clock::duration limit) {
  asio::steady_timer timer(done_.get_executor(), limit);
  timer.async_wait([self = shared_from_this()](std::error_code ec) {
    // Only a timer that fires sends; the cancel after the receive ends the wait with an error
    // code, and nothing is sent.
    if (!ec) self->done_.try_send(std::error_code{}, true);
  });
  const auto [ec, timed_out] = co_await done_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  timer.cancel();
  if (!ec && !timed_out) {
    const std::lock_guard lock(mutex_);
    if (outcome_) co_return std::move(*outcome_);
  }
  abandon();
  if (ec)
    co_return std::unexpected(UserFileFailure{.step = UserFileStep::act_as_user, .error = Error::from_error_code(ec)});
  // The writer's current step shows how far the write got before time ran out.
  co_return std::unexpected(UserFileFailure{.step = writer_.step(), .error = Error("did not finish in time, stopped")});
}

}  // namespace qor::platform::windows_impl
