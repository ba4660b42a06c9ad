#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <string>

#include "qor/error.h"
#include "qor/platform/session_directory.h"

namespace qor::platform {

// A small private file in a user's local application data: `name` in its sub-folder `folder`
// (single names, no paths).
struct UserPrivateFile {
  std::string folder;
  std::string name;
  std::string content;
};

// The step of a write into a user's folder, so that a failure can say where it happened.
enum class UserFileStep {
  act_as_user,       // taking on the rights of the session's user
  find_app_data,     // the user's local application-data folder, created when missing
  open_folder,       // the file's sub-folder, created when missing
  create_temporary,  // a fresh temporary file beside the file
  write_temporary,   // its content, forced to the disk
  replace,           // the temporary file renamed over the file
};

struct UserFileFailure {
  UserFileStep step;
  Error error;
};

// Writing a few bytes into a user's folder takes moments; past this the user's file system is
// holding the write up, and it is given up.
inline constexpr std::chrono::seconds kUserFileTimeLimit{5};

// Acts as the user of a session.
class SessionUser {
 public:
  virtual ~SessionUser() = default;

  // Replaces the file with its content, as the session's user and with that user's rights alone.
  // Every folder on the way is the user's own and is entered without following links; the
  // sub-folder ends private to the user, the file readable by the user alone, and the old file is
  // replaced in one step, never removed first. None of the file work runs on the calling thread:
  // it ends within a time limit, and cancelling the wait ends it.
  virtual asio::awaitable<std::expected<void, UserFileFailure>> replace_private_file(Session session,
                                                                                      UserPrivateFile file) = 0;
};

}  // namespace qor::platform
