#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "account_directory.h"
#include "clock_skew.h"
#include "fault_injector.h"
#include "package_shelf.h"
#include "profile_bundle.h"
#include "provisioning.h"
#include "release_feed.h"
#include "telegram_logins.h"
#include "token_store.h"

namespace qor::dev_backend {

struct StateSettings {
  std::chrono::seconds access_token_ttl;
  std::chrono::seconds refresh_token_ttl;
  std::chrono::seconds telegram_login_lifetime;
  std::chrono::seconds readiness_delay;
  std::optional<std::filesystem::path> packages_dir;
};

// Everything the server remembers, in memory for the life of the process. Each store guards
// itself; routes take only the stores they need, the admin API takes them all.
struct BackendState {
  BackendState(const StateSettings& settings, std::stop_token stop)
      : tokens(settings.access_token_ttl, settings.refresh_token_ttl),
        telegram_logins(settings.telegram_login_lifetime),
        provisioning(settings.readiness_delay),
        bundle(std::nullopt, stop),
        releases(stop),
        packages(settings.packages_dir) {}

  AccountDirectory directory;
  TokenStore tokens;
  TelegramLogins telegram_logins;
  Provisioning provisioning;
  ProfileBundle bundle;
  ReleaseFeed releases;
  PackageShelf packages;
  FaultInjector faults;
  ClockSkew clock_skew;
};

}  // namespace qor::dev_backend
