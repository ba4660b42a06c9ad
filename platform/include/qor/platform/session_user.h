#pragma once

#include <filesystem>
#include <memory>

#include "qor/error.h"
#include "qor/platform/session_directory.h"

namespace qor::platform {

// While alive, file work on the current thread runs with the rights of a session's user,
// so files created meanwhile belong to that user. Destruction reverts to the service's own rights.
class Impersonation {
 public:
  virtual ~Impersonation() = default;

  // The user's local application-data folder, created when missing.
  virtual Result<std::filesystem::path> local_app_data() = 0;
};

// Acts as the user of a session.
class SessionUser {
 public:
  virtual ~SessionUser() = default;

  // Fails with the system's error when the rights of the session's user cannot be taken on.
  virtual Result<std::unique_ptr<Impersonation>> impersonate(const Session& session) = 0;
};

}  // namespace qor::platform
