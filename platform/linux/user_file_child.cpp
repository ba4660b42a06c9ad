/*
 * Runs a UserFileJob in a forked child and follows it from an asio executor. start opens a pipe
 * for the child's fixed-size progress reports, forks, and holds the child through a pidfd. finish
 * waits for that pidfd to turn readable under a time limit whose timer kills the child, then reaps
 * it and turns its exit status and last report into a result. If finish did not reap the child,
 * the destructor kills it and tries once more without blocking.
 */
#include "qor/platform/linux/user_file_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>

#include "qor/platform/child_process.h"
#include "qor/platform/linux/pidfd.h"

namespace qor::platform::linux_impl {
namespace {

void kill_through(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

ExitStatus exit_status_of(int status) {
  if (WIFEXITED(status)) return ExitStatus{.code = WEXITSTATUS(status), .signal = std::nullopt};
  return ExitStatus{.code = std::nullopt, .signal = WTERMSIG(status)};
}

}  // namespace

Result<std::unique_ptr<UserFileChild>> UserFileChild::start(const asio::any_io_executor& executor,
                                                            const UserFileJob& job) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::from_errno(errno));
  UniqueFd reports(fds[0]);
  UniqueFd report_end(fds[1]);
  // Read once the process has ended; a copy of the other end in a sibling fork must not hold it up.
  ::fcntl(reports.get(), F_SETFL, O_NONBLOCK);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return fail(Error::from_errno(errno));
  // run ends the child with _exit, so the child never reaches the lines below.
  if (pid == 0) job.run(report_end.get(), parent);
  // The parent drops its write end, leaving the child as the writer.
  report_end.reset();

  UniqueFd process(pidfd_open(pid));
  // Without a pidfd the child cannot be watched, so it is killed and reaped at once.
  if (!process.valid()) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(Error::from_errno(error).context("pidfd_open"));
  }
  return std::unique_ptr<UserFileChild>(new UserFileChild(executor, pid, std::move(process), std::move(reports)));
}

UserFileChild::UserFileChild(const asio::any_io_executor& executor, pid_t pid, UniqueFd process, UniqueFd reports)
    : pid_(pid), exit_watch_(executor), reports_(std::move(reports)), timer_(executor),
      deadline_(std::make_shared<Deadline>()) {
  // The timer callback holds the shared Deadline, not this object, so its own duplicate of the
  // pidfd stays open even if this object is gone when the callback runs.
  deadline_->process.reset(::dup(process.get()));
  exit_watch_.assign(process.release());
}

UserFileChild::~UserFileChild() {
  // Once reaped, the pid may name another process, so nothing more is done with it.
  if (reaped_) return;
  kill();
  // Gone within moments; when not yet, it stays a zombie until the agent ends, which is what a
  // cancelled wait means (the agent is stopping).
  ::waitpid(pid_, nullptr, WNOHANG);
}

void UserFileChild::kill() { kill_through(exit_watch_.native_handle()); }

asio::awaitable<std::expected<void, UserFileFailure>> UserFileChild::finish(const UserFileJob& job,
                                                                           std::chrono::steady_clock::duration limit) {
  timer_.expires_after(limit);
  // Only an expiry acts; a cancelled timer reports an error code and does nothing.
  timer_.async_wait([deadline = deadline_](std::error_code ec) {
    if (ec) return;
    deadline->passed = true;
    kill_through(deadline->process.get());
  });
  // A pidfd turns readable when its process has ended.
  const auto [ec] = co_await exit_watch_.async_wait(asio::posix::stream_descriptor::wait_read,
                                                    asio::experimental::as_tuple(asio::use_awaitable));
  // The timer may already have fired; deadline_->passed records that, so the outcome can still
  // tell a timeout apart.
  timer_.cancel();
  // The wait itself failed or was cancelled: the child is killed, and the destructor makes one
  // non-blocking attempt to reap it.
  if (ec) {
    kill();
    co_return std::unexpected(UserFileFailure{.step = UserFileStep::act_as_user, .error = Error::from_error_code(ec)});
  }
  int status = 0;
  pid_t done;
  // The child has ended, so this blocking wait returns at once; it is retried only when a signal
  // interrupts it.
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  reaped_ = true;
  co_return outcome(job, status, deadline_->passed.load());
}

std::optional<UserFileReport> UserFileChild::last_report() const {
  std::optional<UserFileReport> last;
  // Whole reports are read until the non-blocking pipe is empty or closed, and only the last one
  // is kept, since it names the step the child reached.
  UserFileReport report{};
  while (::read(reports_.get(), &report, sizeof report) == static_cast<ssize_t>(sizeof report)) last = report;
  return last;
}

std::expected<void, UserFileFailure> UserFileChild::outcome(const UserFileJob& job, int status, bool timed_out) const {
  const auto last = last_report();
  // The pipe is drained first, but a clean exit within the limit succeeds whatever the reports
  // say.
  if (!timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // No report at all means the child ended before it sent its first one.
  if (!last) {
    return std::unexpected(UserFileFailure{
        .step = UserFileStep::act_as_user,
        .error = Error("the writing process ended before it began (" + exit_status_of(status).to_string() + ")")});
  }
  // A report with an error means the child stopped at that step itself; the job builds the message
  // from it.
  if (last->error != 0) return std::unexpected(job.failure(*last));
  if (timed_out) return std::unexpected(job.failure(*last, Error("did not finish in time, stopped")));
  return std::unexpected(
      job.failure(*last, Error("the writing process ended unexpectedly (" + exit_status_of(status).to_string() + ")")));
}

}  // namespace qor::platform::linux_impl
