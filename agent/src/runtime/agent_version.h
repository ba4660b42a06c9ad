/*
 * The agent's version text as one compile-time constant.
 */
#pragma once

#include <string_view>

namespace qor::agent {

inline constexpr std::string_view kAgentVersion = "0.1.1";

}  // namespace qor::agent
