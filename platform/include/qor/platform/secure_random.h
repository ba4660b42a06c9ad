#pragma once

#include <cstdint>
#include <span>

namespace qor::platform {

// Fills `out` from the operating system's cryptographically secure random source.
void fill_secure_random(std::span<std::uint8_t> out);

}  // namespace qor::platform
