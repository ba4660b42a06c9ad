/*
 * Builds a name beside `name`: a dot, 16 hex digits from 8 secure random bytes, then ".tmp".
 */
#include "qor/platform/temporary_name.h"

#include <array>
#include <cstdint>

#include "qor/hex.h"
#include "qor/platform/secure_random.h"

namespace qor::platform {

std::string unique_temporary_name(std::string_view name) {
  std::array<std::uint8_t, 8> random{};
  fill_secure_random(random);
  return std::string(name) + "." + to_hex(random) + ".tmp";
}

}  // namespace qor::platform
