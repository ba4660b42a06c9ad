#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "qor/platform/session_user.h"

namespace qor::platform::memory {

// Impersonation that changes no rights: each session's local app data is the session's home
// joined with "appdata". Tests can make either step fail.
class MemorySessionUser final : public SessionUser {
 public:
  void fail_impersonation(std::optional<std::string> message);
  void fail_folder_lookup(std::optional<std::string> message);

  Result<std::unique_ptr<Impersonation>> impersonate(const Session& session) override;

 private:
  std::mutex mutex_;
  std::optional<std::string> impersonation_failure_;
  std::optional<std::string> folder_failure_;
};

}  // namespace qor::platform::memory
