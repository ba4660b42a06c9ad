/*
 * Builds the agent's kill switch controller from the process environment. An environment variable
 * picks the filter engine. The two target sources are lambdas, so the tunnel program and the
 * tunnel interface are looked up when the controller calls them, not when it is constructed.
 */
#include "wfp/controller/system_kill_switch.h"

#include <cstdlib>
#include <string_view>

#include "qor/platform/memory/memory_filter_engine.h"
#include "sandbox/config/tunnel_config.h"
#include "sandbox/lifecycle/singbox_locator.h"
#include "wfp/wfp_log.h"

namespace qor::agent::wfp {

std::shared_ptr<platform::FilterEngine> filter_engine_from_environment() {
  const char* choice = std::getenv("QOR_FILTER_ENGINE");
  // Only the exact value "memory" selects the in-memory engine; unset, empty or any other value
  // falls through to the system engine.
  if (choice != nullptr && std::string_view(choice) == "memory") {
    kEngineLog.warn("filter engine: in memory (QOR_FILTER_ENGINE=memory); the kill switch will not touch the firewall");
    return std::make_shared<platform::memory::MemoryFilterEngine>();
  }
  return platform::make_system_filter_engine();
}

std::shared_ptr<KillSwitchController> make_system_kill_switch_controller() {
  return std::make_shared<KillSwitchController>(KillSwitchSources{
      .engine = filter_engine_from_environment(),
      // A tunnel program that cannot be found is simply not permitted.
      .locate_tunnel_program = []() -> std::optional<std::filesystem::path> {
        // Only a successful lookup is kept. Whatever the failure case carries collapses to nullopt
        // without being logged here.
        auto located = sandbox::locate();
        if (!located) return std::nullopt;
        return *located;
      },
      .read_tun_alias = [] { return config::read_tun_interface_name(); },
  });
}

}  // namespace qor::agent::wfp
