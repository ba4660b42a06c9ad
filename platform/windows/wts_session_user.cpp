// Acting as a session's user on Windows: the user's primary token from the terminal services,
// impersonated by a thread of its own that does the file work (UserFileThread).
#include <asio/this_coro.hpp>

#include "qor/platform/session_user.h"
#include "qor/platform/system.h"
#include "qor/platform/windows/user_file_thread.h"

namespace qor::platform {
namespace {

class WtsSessionUser final : public SessionUser {
 public:
  asio::awaitable<std::expected<void, UserFileFailure>> replace_private_file(Session session,
                                                                             UserPrivateFile file) override {
    auto work =
        windows_impl::UserFileThread::start(co_await asio::this_coro::executor, std::move(session), std::move(file));
    if (!work) co_return std::unexpected(std::move(work.error()));
    co_return co_await (*work)->finish(kUserFileTimeLimit);
  }
};

}  // namespace

std::unique_ptr<SessionUser> make_system_session_user() { return std::make_unique<WtsSessionUser>(); }

}  // namespace qor::platform
