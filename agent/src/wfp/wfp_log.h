#pragma once

#include "log/log.h"

namespace qor::agent::wfp {

// One logger per part of the kill switch, so that a line says which part wrote it.
inline constexpr log::Logger kEngineLog{"qor_agent::wfp::engine"};
inline constexpr log::Logger kKillSwitchLog{"qor_agent::wfp::kill_switch"};
inline constexpr log::Logger kControllerLog{"qor_agent::wfp::controller"};

}  // namespace qor::agent::wfp
