// Acting as a session's user on Linux: the file work runs in a short-lived process of its own that
// takes on the user's identity (uid, gid and the user's own supplementary groups), so nothing of
// the agent's rights applies to it and no thread of the agent waits on the user's files.
#include <unistd.h>

#include <asio/this_coro.hpp>

#include "qor/platform/linux/session_table_file.h"
#include "qor/platform/linux/user_file_child.h"
#include "qor/platform/linux/user_file_job.h"
#include "qor/platform/session_user.h"
#include "qor/platform/system.h"

namespace qor::platform {
namespace {

class ForkedSessionUser final : public SessionUser {
 public:
  asio::awaitable<std::expected<void, UserFileFailure>> replace_private_file(Session session,
                                                                              UserPrivateFile file) override {
    // Only root can take on another user's identity; any other agent writes for itself alone.
    const auto job = linux_impl::UserFileJob::plan(session, file, ::geteuid() == 0);
    if (!job) co_return std::unexpected(job.error());
    auto child = linux_impl::UserFileChild::start(co_await asio::this_coro::executor, *job);
    if (!child) {
      co_return std::unexpected(UserFileFailure{.step = UserFileStep::act_as_user, .error = std::move(child.error())});
    }
    co_return co_await (*child)->finish(*job, kUserFileTimeLimit);
  }
};

}  // namespace

std::unique_ptr<SessionDirectory> make_system_session_directory(SystemWarning warn) {
  return std::make_unique<linux_impl::SessionTableFile>(linux_impl::SessionTableFile::default_path(), std::move(warn));
}

std::unique_ptr<SessionUser> make_system_session_user() { return std::make_unique<ForkedSessionUser>(); }

}  // namespace qor::platform
