#pragma once

#include <cstdint>
#include <string_view>

#include "qor/error.h"

namespace qor::platform {

// What a network interface has carried since it came up, as the system counts it.
struct InterfaceCounters {
  std::uint64_t sent_bytes = 0;
  std::uint64_t received_bytes = 0;
  bool operator==(const InterfaceCounters&) const = default;
};

// The counters of the interface called `name` (its alias on Windows). The name comes from a profile,
// so one the system could never give an interface is refused before anything is looked up with it.
Result<InterfaceCounters> read_interface_counters(std::string_view name);

}  // namespace qor::platform
