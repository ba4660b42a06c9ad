/*
 * Stands in for writing a user's private file. replace_private_file takes one snapshot of the test
 * settings, hangs when told to, and returns a forced failure for the impersonation or the folder
 * step. Otherwise it writes beneath home/appdata/folder with the process's own rights: the content
 * goes into a temporary file that is synced, closed and then renamed over the target. Each step's
 * error is reported under the UserFileStep it stands for.
 */
#include "qor/platform/memory/memory_session_user.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "qor/platform/file.h"

namespace qor::platform::memory {
namespace {

std::unexpected<UserFileFailure> failed(UserFileStep step, Error error) {
  return std::unexpected(UserFileFailure{.step = step, .error = std::move(error)});
}

std::expected<void, UserFileFailure> write_into(const std::filesystem::path& folder, const UserPrivateFile& file) {
  if (auto created = create_private_directories(folder); !created) {
    return failed(UserFileStep::open_folder, std::move(created.error()));
  }
  // The temporary name is fixed: "config" gives "config.tmp" in the same folder, so the rename
  // replaces the target within that folder.
  const auto temporary = folder / (file.name + ".tmp");
  auto out = WritableFile::create_truncate(temporary, 0600);
  if (!out) return failed(UserFileStep::create_temporary, std::move(out.error()));
  Status written = out->write_all(file.content);
  // Each step runs only if those before it succeeded, so the first error is the one reported.
  if (written) written = out->sync();
  if (written) written = out->close();
  if (!written) return failed(UserFileStep::write_temporary, std::move(written.error()));
  if (auto renamed = rename_replace(temporary, folder / file.name); !renamed) {
    return failed(UserFileStep::replace, std::move(renamed.error()));
  }
  return {};
}

}  // namespace

void MemorySessionUser::fail_impersonation(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  settings_.impersonation_failure = std::move(message);
}

void MemorySessionUser::fail_folder_lookup(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  settings_.folder_failure = std::move(message);
}

void MemorySessionUser::hang_writes(bool hang) {
  std::lock_guard lock(mutex_);
  settings_.hang = hang;
}

MemorySessionUser::Settings MemorySessionUser::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

asio::awaitable<std::expected<void, UserFileFailure>> MemorySessionUser::replace_private_file(Session session,
                                                                                               UserPrivateFile file) {
  // The settings are copied once under the lock, so changes made during a hang do not apply to
  // this call.
  const Settings now = settings();
  if (now.hang) {
    // Ends only when the wait is cancelled, which throws out of here.
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    // The timer is set to time_point::max(), so it never expires and only cancellation ends the
    // wait.
    co_await never.async_wait(asio::use_awaitable);
  }
  // Impersonation is checked before the folder, so with both failures set the act_as_user step is
  // reported.
  if (now.impersonation_failure) co_return failed(UserFileStep::act_as_user, Error(*now.impersonation_failure));
  if (now.folder_failure) co_return failed(UserFileStep::find_app_data, Error(*now.folder_failure));
  co_return write_into(session.home / "appdata" / file.folder, file);
}

}  // namespace qor::platform::memory
