#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace qor::platform {

// A 128-bit object key of the filter engine, written as a lowercase hyphenated UUID.
struct Guid {
  std::array<std::uint8_t, 16> bytes{};

  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", the bytes in order.
  std::string to_string() const;
  // The 32 hexadecimal digits alone, for names that allow no hyphen.
  std::string to_hex() const;

  friend auto operator<=>(const Guid&, const Guid&) = default;
};

// A fresh version-4 UUID: 16 bytes from the operating system's secure random source with the
// version and variant bits set. Never derived from anything, so keys cannot be guessed or reused.
Guid random_guid_v4();

}  // namespace qor::platform
