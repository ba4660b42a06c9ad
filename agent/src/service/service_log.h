/*
 * Holds the one logger that the service code shares, under a fixed name.
 */
#pragma once

#include "log/log.h"

namespace qor::agent::service {

inline constexpr log::Logger kLog{"qor_agent::service"};

}  // namespace qor::agent::service
