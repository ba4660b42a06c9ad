#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "account_directory.h"
#include "profile_bundle.h"
#include "provisioning.h"
#include "qor/error.h"
#include "release_publisher.h"

namespace qor::dev_backend {

// Fills the stores from a seed file:
// {"telegram_users": [...], "keys": [...], "releases": [...],
//  "profile": {"bundle_version"?, "readiness_delay_seconds"?}}
class SeedLoader {
 public:
  SeedLoader(AccountDirectory& directory, ReleasePublisher& publisher, ProfileBundle& bundle,
             Provisioning& provisioning);

  // One line per seeded item, for the start-up report.
  Result<std::vector<std::string>> load(const std::filesystem::path& file);

 private:
  Status load_users(const Json& seed, std::vector<std::string>& report);
  Status load_keys(const Json& seed, std::vector<std::string>& report);
  Status load_releases(const Json& seed, std::vector<std::string>& report);
  Status load_profile(const Json& seed, std::vector<std::string>& report);

  AccountDirectory& directory_;
  ReleasePublisher& publisher_;
  ProfileBundle& bundle_;
  Provisioning& provisioning_;
};

}  // namespace qor::dev_backend
