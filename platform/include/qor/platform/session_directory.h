#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "qor/error.h"

namespace qor::platform {

using SessionId = std::uint32_t;

enum class SessionState { active, disconnected, other };

// One logged-on user session, as the system lists it.
struct Session {
  SessionId id = 0;
  SessionState state = SessionState::other;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::filesystem::path home;
};

// Who is on the other end of a local connection, as the kernel vouches for it.
struct PeerIdentity {
  std::uint32_t uid = 0;
  std::uint32_t pid = 0;
  // The peer's session, where the system records one per connection (Windows pipes).
  std::optional<SessionId> session;
};

// The machine's user sessions and which of them owns the console.
class SessionDirectory {
 public:
  virtual ~SessionDirectory() = default;

  // Every session, in the order the system lists them.
  virtual Result<std::vector<Session>> list_sessions() const = 0;

  // The session at the console, or nothing when no session is active there; a failure when the
  // system's list of sessions cannot be read.
  virtual Result<std::optional<SessionId>> active_console_session() const = 0;

  // The session a connected peer runs in.
  virtual Result<SessionId> session_of_peer(const PeerIdentity& peer) const = 0;
};

}  // namespace qor::platform
