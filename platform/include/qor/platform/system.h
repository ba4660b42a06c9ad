#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qor/platform/session_directory.h"
#include "qor/platform/session_user.h"

namespace qor::platform {

// Told of a problem that does not fail the call but deserves a warning in the log.
using SystemWarning = std::function<void(const std::string&)>;

// The operating system's own implementations, chosen by the build.
std::unique_ptr<SessionDirectory> make_system_session_directory(SystemWarning warn = {});
std::unique_ptr<SessionUser> make_system_session_user();

}  // namespace qor::platform
