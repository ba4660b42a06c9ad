#pragma once

#include <memory>
#include <optional>

#include "core/state/pending_result.h"
#include "core/vpn/vpn_state.h"

namespace qor::client {

// What handing a profile to a backend came to.
struct HandOver {
  // None: the tunnel is up.
  std::optional<VpnError> failure;
  // Only after the time limit: settles true when the abandoned start brought a tunnel up after all.
  std::shared_ptr<PendingResult<bool>> lateTunnel;
};

}  // namespace qor::client
