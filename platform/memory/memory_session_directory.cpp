/*
 * Serves sessions, the console session and peer lookups from values that tests set, each read or
 * written under one mutex, with an optional forced failure for the two listing calls.
 */
#include "qor/platform/memory/memory_session_directory.h"

namespace qor::platform::memory {

void MemorySessionDirectory::set_sessions(std::vector<Session> sessions) {
  std::lock_guard lock(mutex_);
  sessions_ = std::move(sessions);
}

void MemorySessionDirectory::set_console(std::optional<SessionId> console) {
  std::lock_guard lock(mutex_);
  console_ = console;
}

void MemorySessionDirectory::fail_listing(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  listing_failure_ = std::move(message);
}

Result<std::vector<Session>> MemorySessionDirectory::list_sessions() const {
  std::lock_guard lock(mutex_);
  // Until fail_listing is called with nothing, every listing returns this failure.
  if (listing_failure_) return fail(*listing_failure_);
  return sessions_;
}

Result<std::optional<SessionId>> MemorySessionDirectory::active_console_session() const {
  std::lock_guard lock(mutex_);
  if (listing_failure_) return fail(*listing_failure_);
  return console_;
}

Result<SessionId> MemorySessionDirectory::session_of_peer(const PeerIdentity& peer) const {
  std::lock_guard lock(mutex_);
  // Matches on uid alone; when a user has several sessions the first in the list wins, and the
  // listing failure does not apply here.
  for (const Session& session : sessions_) {
    if (session.uid == peer.uid) return session.id;
  }
  return fail("no session of uid " + std::to_string(peer.uid));
}

}  // namespace qor::platform::memory
