/*
 * Gives the IPC code one shared logger under its channel name.
 */
#pragma once

#include "log/log.h"

namespace qor::agent::ipc {

inline constexpr log::Logger kLog{"qor_agent::ipc"};

}  // namespace qor::agent::ipc
