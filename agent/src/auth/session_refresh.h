#pragma once

#include <asio/awaitable.hpp>

#include "auth/token_table.h"
#include "qor/error.h"
#include "qor/platform/session_directory.h"
#include "qor/platform/session_user.h"

namespace qor::agent::auth {

// Issues a token, and its token file, to every active session that has none yet. Fails only when
// the sessions cannot be listed; a session whose file cannot be written is logged and retried on
// the next call. The file work waits without holding a thread, and the whole refresh may be
// cancelled; all three objects must outlive it.
asio::awaitable<Status> refresh_active_sessions(TokenTable& table, const platform::SessionDirectory& sessions,
                                                platform::SessionUser& user);

}  // namespace qor::agent::auth
