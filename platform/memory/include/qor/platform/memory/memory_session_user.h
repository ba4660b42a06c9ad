#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "qor/platform/session_user.h"

namespace qor::platform::memory {

// Writes with the test's own rights: each session's local app data is the session's home joined
// with "appdata". Tests can make a step fail, or make writes hang until the wait is cancelled.
class MemorySessionUser final : public SessionUser {
 public:
  void fail_impersonation(std::optional<std::string> message);
  void fail_folder_lookup(std::optional<std::string> message);
  void hang_writes(bool hang);

  asio::awaitable<std::expected<void, UserFileFailure>> replace_private_file(Session session,
                                                                              UserPrivateFile file) override;

 private:
  struct Settings {
    std::optional<std::string> impersonation_failure;
    std::optional<std::string> folder_failure;
    bool hang = false;
  };
  Settings settings() const;

  mutable std::mutex mutex_;
  Settings settings_;
};

}  // namespace qor::platform::memory
