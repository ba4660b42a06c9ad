/*
 * Gives each active session that has no token yet a fresh token and writes it to that user's token
 * file. It lists the sessions, keeps only the active ones, then handles them one at a time. A
 * failed write skips the session, and the call still succeeds.
 */
#include "auth/session_refresh.h"

#include "auth/auth_log.h"
#include "auth/token_file.h"

namespace qor::agent::auth {

asio::awaitable<Status> refresh_active_sessions(TokenTable& table, const platform::SessionDirectory& sessions,
                                                platform::SessionUser& user) {
  auto listed = sessions.list_sessions();
  if (!listed) co_return fail(Error("WTSEnumerateSessions failed: " + listed.error().chain_text()));

  // The active sessions are moved out of the listing, so the listing is not read again after this
  // loop.
  std::vector<platform::Session> active;
  for (platform::Session& session : *listed) {
    if (session.state == platform::SessionState::active) active.push_back(std::move(session));
  }
  kLog.debug("refresh_active_sessions: {} active session(s)", active.size());

  for (const platform::Session& session : active) {
    // Session 0 hosts services, never a user at the console.
    if (session.id == 0 || table.contains(session.id)) continue;
    std::string token = make_session_token();
    // The token goes into the table only after its file is written. A failed write therefore
    // leaves the session without an entry, and the next call issues and writes a new token for it.
    if (auto written = co_await write_token_file(user, session, token); !written) {
      const Error wrapped = std::move(written.error()).context("write token file for session " + std::to_string(session.id));
      kLog.warn("could not write token for session {}: {}", session.id, wrapped.chain_text());
      continue;
    }
    table.insert(session.id, std::move(token));
    kLog.info("token issued for session {}", session.id);
  }
  // Success here means only that the list was read. Sessions whose files failed were logged above.
  co_return Status{};
}

}  // namespace qor::agent::auth
