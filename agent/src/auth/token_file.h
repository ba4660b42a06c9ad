#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "qor/error.h"
#include "qor/platform/session_user.h"

namespace qor::agent::auth {

// A new session token: 32 bytes from the secure random source as 64 lowercase hex digits.
std::string make_session_token();

// Writes `token` to "com.qor/agent.tok" in the session user's local application data, as that
// user (so the file is the user's own, mode 0600), replacing the old file atomically. A failure
// names the step that failed.
asio::awaitable<Status> write_token_file(platform::SessionUser& user, platform::Session session, std::string token);

}  // namespace qor::agent::auth
