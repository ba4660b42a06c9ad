/*
 * Guards a map from session to token with one reader/writer mutex. Lookups and token checks take
 * it shared, and insert takes it alone.
 */
#include "auth/token_table.h"

#include <mutex>

#include "qor/text.h"

namespace qor::agent::auth {

bool TokenTable::contains(SessionId session) const {
  std::shared_lock lock(mutex_);
  return tokens_.contains(session);
}

std::optional<std::string> TokenTable::token_of(SessionId session) const {
  std::shared_lock lock(mutex_);
  const auto entry = tokens_.find(session);
  if (entry == tokens_.end()) return std::nullopt;
  // A copy is returned, so the caller can use the token after the lock is released.
  return entry->second;
}

void TokenTable::insert(SessionId session, std::string token) {
  std::unique_lock lock(mutex_);
  // try_emplace leaves an existing entry untouched. A second insert for the same session keeps the
  // first token.
  tokens_.try_emplace(session, std::move(token));
}

bool TokenTable::matches(SessionId session, std::string_view presented) const {
  std::shared_lock lock(mutex_);
  const auto entry = tokens_.find(session);
  // An unknown session fails before any comparison, so only a stored token is compared in constant
  // time.
  return entry != tokens_.end() && constant_time_equal(entry->second, presented);
}

}  // namespace qor::agent::auth
