/*
 * One logger, named for the update code, shared by its files.
 */
#pragma once

#include "log/log.h"

namespace qor::agent::update {

inline constexpr log::Logger kLog{"qor_agent::update"};

}  // namespace qor::agent::update
