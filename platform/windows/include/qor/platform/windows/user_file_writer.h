#pragma once

#include <windows.h>

#include <atomic>
#include <expected>
#include <filesystem>

#include "qor/platform/session_user.h"
#include "qor/platform/windows/unique_handle.h"

namespace qor::platform::windows_impl {

// One write of a private file into the local application data of a session's user, carried out
// on the calling thread while it impersonates that user: every access is checked against the
// user's own token, never the service's. Meant for a thread of its own, so that neither the
// impersonation nor a wait on the user's files reaches any other work.
class UserFileWriter {
 public:
  UserFileWriter(Session session, UserPrivateFile file) : session_(std::move(session)), file_(std::move(file)) {}

  // Replaces the file: a fresh temporary file beside it, written and flushed, renamed over it.
  // The sub-folder must be a real folder of the user's (not a link) and ends private to the user.
  std::expected<void, UserFileFailure> run();

  // The step under way, for the failure of a write that had to be given up.
  UserFileStep step() const { return step_.load(); }

 private:
  std::expected<void, UserFileFailure> write_as_user(HANDLE token);
  std::expected<std::filesystem::path, UserFileFailure> open_private_folder(const std::filesystem::path& app_data,
                                                                            HANDLE token);
  std::expected<void, UserFileFailure> replace_in(const std::filesystem::path& folder);
  std::unexpected<UserFileFailure> failed(Error error) const;

  Session session_;
  UserPrivateFile file_;
  std::atomic<UserFileStep> step_{UserFileStep::act_as_user};
};

}  // namespace qor::platform::windows_impl
