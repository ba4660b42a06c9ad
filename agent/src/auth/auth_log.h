/*
 * Declares the logger that the agent's authentication code writes through.
 */
#pragma once

#include "log/log.h"

namespace qor::agent::auth {

inline constexpr log::Logger kLog{"qor_agent::auth"};

}  // namespace qor::agent::auth
