#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "auth/token_table.h"
#include "qor/error.h"
#include "qor/platform/session_directory.h"
#include "qor/platform/session_user.h"
#include "runtime/async_mutex.h"

namespace qor::agent::auth {

// The sessions' tokens and the token files that carry them to their users. A user has one token
// file for all of the user's sessions, so it holds the token of the user's session at the console,
// the only one whose clients are admitted: it is rewritten when the console moves between two
// sessions of the same user. A user away from the console gets each new session's token, as it is
// issued. (Where the session list names no user, on Windows, all sessions count as one user's.)
//
// Token checks read the table under its own lock; the file work of the refresh and of the
// console's clients takes turns, and no check waits for it.
class SessionTokens {
 public:
  explicit SessionTokens(std::shared_ptr<platform::SessionUser> user) : user_(std::move(user)) {}

  const TokenTable& table() const { return table_; }
  bool matches(SessionId session, std::string_view presented) const { return table_.matches(session, presented); }

  // Issues a token, and its file, to every active session that has none yet (never to session 0),
  // and brings the files of the users at the console up to date. Fails only when the sessions
  // cannot be listed; a session whose file cannot be written is logged and tried again on the next
  // call. The file work waits without holding a thread, and the whole refresh may be cancelled;
  // `sessions` must outlive it.
  asio::awaitable<Status> refresh_active_sessions(const platform::SessionDirectory& sessions);

  // After a token of `session`, the console's, was refused: when the console has come to that
  // session since its user's file was written, the file gets the session's token at once (the
  // session's token issued first if it has none), so that the client, reading the file again,
  // gets in. Nothing happens when the file is up to date. `uid` is the client's.
  asio::awaitable<void> follow_console(const platform::SessionDirectory& sessions, SessionId session,
                                       std::uint32_t uid);

 private:
  // Under file_work_: the session's token issued when it has none, and its user's file written
  // when the session's token belongs there. `users_console` is the user's session at the console.
  asio::awaitable<void> settle(const platform::Session& session, std::optional<SessionId> users_console);
  bool file_holds(std::uint32_t uid, SessionId session) const;

  std::shared_ptr<platform::SessionUser> user_;
  TokenTable table_;
  AsyncMutex file_work_;
  // Whose token each user's file holds, as far as this agent wrote it.
  std::map<std::uint32_t, SessionId> file_holders_;
};

}  // namespace qor::agent::auth
