#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qor/platform/session_directory.h"

namespace qor::agent::auth {

using platform::SessionId;

// The secret token of every session seen since the agent started. Entries are only ever added:
// a session keeps its token until the agent process ends.
//
// Checks share the lock, issuing takes it alone; neither holds it across any wait, so a plain
// reader/writer mutex gives the same guarantees as an asynchronous one without its overhead.
class TokenTable {
 public:
  bool contains(SessionId session) const;
  // The session's token, to write into its file again.
  std::optional<std::string> token_of(SessionId session) const;

  // Stores the token of a session that has none; an existing entry is kept.
  void insert(SessionId session, std::string token);

  // Whether `presented` is the session's token; the comparison takes the same time wherever
  // the two differ.
  bool matches(SessionId session, std::string_view presented) const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<SessionId, std::string> tokens_;
};

}  // namespace qor::agent::auth
