#pragma once

#include <QString>
#include <optional>

#include "core/updates/update_apply_timing.h"
#include "core/updates/update_check_timing.h"

namespace qor::client {

// What a test gives the update holders instead of the app's values.
struct UpdateProviderOverrides {
  std::optional<UpdateCheckTiming> checkTiming;
  std::optional<UpdateApplyTiming> applyTiming;
  // Instead of this build's version.
  std::optional<QString> clientVersion;
  // `startDiscovery` leaves the discovery idle (tests that drive it themselves).
  bool startDiscovery = true;
};

}  // namespace qor::client
