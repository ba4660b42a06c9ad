#pragma once

#include <mutex>

#include "qor/platform/session_directory.h"

namespace qor::platform::memory {

// Sessions held in memory, steered by tests.
class MemorySessionDirectory final : public SessionDirectory {
 public:
  void set_sessions(std::vector<Session> sessions);
  void set_console(std::optional<SessionId> console);
  // Makes list_sessions and active_console_session fail with `message` until cleared with nothing.
  void fail_listing(std::optional<std::string> message);

  Result<std::vector<Session>> list_sessions() const override;
  Result<std::optional<SessionId>> active_console_session() const override;
  Result<SessionId> session_of_peer(const PeerIdentity& peer) const override;

 private:
  mutable std::mutex mutex_;
  std::vector<Session> sessions_;
  std::optional<SessionId> console_;
  std::optional<std::string> listing_failure_;
};

}  // namespace qor::platform::memory
