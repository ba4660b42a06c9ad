#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "qor/platform/session_directory.h"
#include "qor/platform/system.h"

namespace qor::platform::linux_impl {

// What one read of the table gives.
struct SessionTable {
  std::optional<SessionId> console;
  std::vector<Session> sessions;
};

// Sessions read from a JSON table that the host (or a test) keeps up to date:
//   {"console": 1, "sessions": [{"id": 1, "state": "active", "uid": 1000, "gid": 1000, "home": "/home/ann"}]}
// The file is read afresh at every call, so changes apply at once. A missing table means nobody
// is at the console; one that cannot be read or parsed is a failure. Read by root, a table that is not root's own, or that
// others may write, counts as empty; `warn` hears of it once for each such file state.
class SessionTableFile final : public SessionDirectory {
 public:
  explicit SessionTableFile(std::filesystem::path path, SystemWarning warn = {})
      : path_(std::move(path)), warn_(std::move(warn)) {}

  // QOR_SESSION_TABLE, or the default location.
  static std::filesystem::path default_path();

  Result<std::vector<Session>> list_sessions() const override;
  Result<std::optional<SessionId>> active_console_session() const override;
  Result<SessionId> session_of_peer(const PeerIdentity& peer) const override;

 private:
  // The file's identity and access when it was last refused, to warn once per change.
  struct RefusedFile {
    dev_t device;
    ino_t inode;
    uid_t owner;
    mode_t mode;
    bool operator==(const RefusedFile&) const = default;
  };

  Result<SessionTable> read_table() const;
  // Remembers the refused file (nothing: the table was trusted) and warns when that changed.
  void note_refusal(const std::optional<struct stat>& refused) const;

  std::filesystem::path path_;
  SystemWarning warn_;
  mutable std::mutex mutex_;
  mutable std::optional<RefusedFile> refused_;
};

}  // namespace qor::platform::linux_impl
