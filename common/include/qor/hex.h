#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// Lowercase hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Accepts upper- and lowercase digits; nothing on odd length or a non-digit.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace qor
