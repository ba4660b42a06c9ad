#pragma once

#include <memory>

#include "qor/platform/session_directory.h"
#include "qor/platform/session_user.h"

namespace qor::platform {

// The operating system's own implementations, chosen by the build.
std::unique_ptr<SessionDirectory> make_system_session_directory();
std::unique_ptr<SessionUser> make_system_session_user();

}  // namespace qor::platform
