#include "qor/platform/memory/memory_session_user.h"

namespace qor::platform::memory {
namespace {

class MemoryImpersonation final : public Impersonation {
 public:
  MemoryImpersonation(std::filesystem::path folder, std::optional<std::string> failure)
      : folder_(std::move(folder)), failure_(std::move(failure)) {}

  Result<std::filesystem::path> local_app_data() override {
    if (failure_) return fail(*failure_);
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return fail(Error::from_error_code(ec));
    return folder_;
  }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> failure_;
};

}  // namespace

void MemorySessionUser::fail_impersonation(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  impersonation_failure_ = std::move(message);
}

void MemorySessionUser::fail_folder_lookup(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  folder_failure_ = std::move(message);
}

Result<std::unique_ptr<Impersonation>> MemorySessionUser::impersonate(const Session& session) {
  std::lock_guard lock(mutex_);
  if (impersonation_failure_) return fail(*impersonation_failure_);
  return std::make_unique<MemoryImpersonation>(session.home / "appdata", folder_failure_);
}

}  // namespace qor::platform::memory
