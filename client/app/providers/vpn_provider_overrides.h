#pragma once

#include <memory>
#include <optional>

#include "core/platform/system_events.h"
#include "core/vpn/agent_endpoint.h"
#include "core/vpn/agent_timing.h"
#include "core/vpn/singbox_launcher_options.h"
#include "core/vpn/vpn_timing.h"

namespace qor::client {

// What a test gives the VPN holders instead of this machine's values.
struct VpnProviderOverrides {
  std::optional<AgentEndpoint> agentEndpoint;
  std::optional<AgentTiming> agentTiming;
  std::optional<SingboxLauncherOptions> launcherOptions;
  std::optional<VpnTiming> vpnTiming;
  // Instead of this platform's sleep and network events.
  std::shared_ptr<SystemEvents> systemEvents;
};

}  // namespace qor::client
