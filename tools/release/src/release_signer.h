#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::release {

// What the client passes to "update.apply" besides the url.
struct ReleaseSignature {
  std::string sha256_hex;     // 64 lowercase hex digits
  std::string signature_hex;  // 128 lowercase hex digits: Ed25519 over the package bytes
};

// Signs release packages with an Ed25519 private key.
class ReleaseSigner {
 public:
  // The key as hex: a 32-byte seed (64 digits) or a 64-byte secret key (128 digits).
  static Result<ReleaseSigner> from_hex(std::string_view private_key_hex);

  ReleaseSignature sign(std::span<const std::uint8_t> package) const;
  std::string public_key_hex() const;

 private:
  ReleaseSigner() = default;
  std::array<std::uint8_t, 64> secret_{};
  std::array<std::uint8_t, 32> public_{};
};

}  // namespace qor::release
