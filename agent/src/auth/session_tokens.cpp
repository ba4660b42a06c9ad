/*
 * Keeps each session's token and decides when a user's single token file must be rewritten, so
 * that it holds the token of the user's session at the console. Both a periodic refresh and a
 * refused client can start this work. Both take file_work_ before touching the table or
 * file_holders_, then pass each session to settle, which issues the token, writes the file and
 * records the holder. file_holders_ lets later calls skip writing a file that already holds the
 * right token.
 */
#include "auth/session_tokens.h"

#include <algorithm>
#include <string>
#include <vector>

#include "auth/auth_log.h"
#include "auth/token_file.h"

namespace qor::agent::auth {
namespace {

using platform::Session;
using platform::SessionState;

// The session of the same user as `session` that is at the console, if any.
std::optional<SessionId> users_console(const Session& session, const std::vector<Session>& active,
                                       std::optional<SessionId> console) {
  // The comparison with an empty `console` is false for every session, so with nobody at the
  // console no user has one and the result is empty.
  const bool same_user_at_console = std::ranges::any_of(
      active, [&](const Session& other) { return other.id == console && other.uid == session.uid; });
  // For example, if the console is session 5 and sessions 3 and 5 both belong to uid 1000, session
  // 3 gets 5. A session of another uid gets nothing.
  return same_user_at_console ? console : std::nullopt;
}

}  // namespace

asio::awaitable<Status> SessionTokens::refresh_active_sessions(const platform::SessionDirectory& sessions) {
  auto listed = sessions.list_sessions();
  if (!listed) co_return fail(Error("WTSEnumerateSessions failed: " + listed.error().chain_text()));
  std::vector<Session> active;
  for (Session& session : *listed) {
    if (session.state == SessionState::active) active.push_back(std::move(session));
  }
  kLog.debug("refresh_active_sessions: {} active session(s)", active.size());
  // The list was read; a console that cannot be told counts as nobody at the console.
  const std::optional<SessionId> console = sessions.active_console_session().value_or(std::nullopt);

  // The lock is held across the whole loop, so a follow_console started meanwhile waits until
  // every session is settled. The guard releases it when the coroutine ends.
  const auto guard = co_await file_work_.lock();
  for (const Session& session : active) {
    // Session 0 hosts services, never a user at the console.
    if (session.id != 0) co_await settle(session, users_console(session, active, console));
  }
  co_return Status{};
}

asio::awaitable<void> SessionTokens::follow_console(const platform::SessionDirectory& sessions, SessionId session,
                                                    std::uint32_t uid) {
  const auto guard = co_await file_work_.lock();
  // Early return: the session already has a token and its user's file already holds it.
  if (table_.contains(session) && file_holds(uid, session)) co_return;
  const auto listed = sessions.list_sessions();
  // A session list that cannot be read ends the call quietly. The refused client simply stays
  // refused.
  if (!listed) co_return;
  const auto found = std::ranges::find_if(*listed, [&](const Session& candidate) {
    return candidate.id == session && candidate.uid == uid && candidate.state == SessionState::active;
  });
  // The client's session must still be active and belong to the client's uid. Session 0 is never
  // given a file.
  if (found == listed->end() || session == 0) co_return;
  // Passing the session itself as the user's console makes settle treat it as at the console, so
  // its file is written unless it already holds this session's token.
  co_await settle(*found, session);
}

// Decides whether to write from two things: whether the token is new, and where the user's console
// is. Example: uid 1000 has sessions 3 and 5, and the console is at 5. New session 3 gets a token
// but no file write. New session 5 gets both. If session 5 already had a token while the file held
// 3, the file is rewritten.
asio::awaitable<void> SessionTokens::settle(const Session& session, std::optional<SessionId> users_console) {
  std::optional<std::string> token = table_.token_of(session.id);
  const bool issued = !token;
  if (issued) token = make_session_token();
  const bool at_console = users_console == session.id;
  // A new token is also written when the user has no session at the console, so a user away from
  // the console gets each new session's token.
  const bool write = issued ? (!users_console || at_console) : (at_console && !file_holds(session.uid, session.id));
  if (write) {
    if (auto written = co_await write_token_file(*user_, session, *token); !written) {
      const Error wrapped =
          std::move(written.error()).context("write token file for session " + std::to_string(session.id));
      kLog.warn("could not write token for session {}: {}", session.id, wrapped.chain_text());
      // When the write fails, a new token is not stored, so the session counts as new on the next
      // refresh and gets a fresh token then.
      co_return;
    }
    file_holders_[session.uid] = session.id;
  }
  if (issued) {
    table_.insert(session.id, std::move(*token));
    kLog.info("token issued for session {}", session.id);
  } else if (write) {
    kLog.info("token file rewritten for session {}, now at the console", session.id);
  }
}

// True only when this agent recorded writing `session`'s token into `uid`'s file. A uid with no
// entry counts as not holding it.
bool SessionTokens::file_holds(std::uint32_t uid, SessionId session) const {
  const auto holder = file_holders_.find(uid);
  return holder != file_holders_.end() && holder->second == session;
}

}  // namespace qor::agent::auth
