#pragma once

#include <memory>

#include "qor/platform/filter_engine.h"
#include "wfp/controller/kill_switch_controller.h"

namespace qor::agent::wfp {

// The engine the agent runs against: the operating system's, or with QOR_FILTER_ENGINE=memory an
// in-memory one that touches no firewall (for tests that do not run with firewall rights).
std::shared_ptr<platform::FilterEngine> filter_engine_from_environment();

// The agent's controller: that engine, the tunnel program as the sandbox finds it, and the tunnel
// interface named in the written tunnel configuration.
std::shared_ptr<KillSwitchController> make_system_kill_switch_controller();

}  // namespace qor::agent::wfp
