#pragma once

#include <filesystem>

#include "qor/error.h"
#include "qor/platform/session_directory.h"

namespace qor::platform {

// Starts a desktop program in a user's session, as that user, with the user's own environment
// (home and display) rather than the caller's, detached from the caller.
Status start_in_session(const Session& session, const std::filesystem::path& program,
                        const std::filesystem::path& working_folder);

}  // namespace qor::platform
