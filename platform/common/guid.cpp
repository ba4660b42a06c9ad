/*
 * Formats a 16-byte engine key as 32 hexadecimal digits, with or without hyphens. It also makes
 * random version-4 keys by filling all bytes from the secure source and then forcing the version
 * and variant bits.
 */
#include "qor/platform/guid.h"

#include "qor/hex.h"
#include "qor/platform/secure_random.h"

namespace qor::platform {

std::string Guid::to_hex() const { return qor::to_hex(bytes); }

std::string Guid::to_string() const {
  const std::string hex = to_hex();
  // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

Guid random_guid_v4() {
  Guid guid;
  fill_secure_random(guid.bytes);
  // Keeps the low nibble of byte 6 and sets the high nibble to 4.
  guid.bytes[6] = static_cast<std::uint8_t>((guid.bytes[6] & 0x0F) | 0x40);  // version 4
  guid.bytes[8] = static_cast<std::uint8_t>((guid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

}  // namespace qor::platform
