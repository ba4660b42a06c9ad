#pragma once

#include <filesystem>

#include "qor/platform/session_directory.h"

namespace qor::platform::linux_impl {

// Sessions read from a JSON table that the host (or a test) keeps up to date:
//   {"console": 1, "sessions": [{"id": 1, "state": "active", "uid": 1000, "gid": 1000, "home": "/home/ann"}]}
// The file is read afresh at every call, so changes apply at once. A missing or corrupt
// table means nobody is at the console.
class SessionTableFile final : public SessionDirectory {
 public:
  explicit SessionTableFile(std::filesystem::path path) : path_(std::move(path)) {}

  // QOR_SESSION_TABLE, or the default location.
  static std::filesystem::path default_path();

  Result<std::vector<Session>> list_sessions() const override;
  std::optional<SessionId> active_console_session() const override;
  Result<SessionId> session_of_peer(const PeerIdentity& peer) const override;

 private:
  std::filesystem::path path_;
};

}  // namespace qor::platform::linux_impl
