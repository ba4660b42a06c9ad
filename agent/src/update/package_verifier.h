#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "qor/error.h"

namespace qor::agent::update {

// Checks that a package is the release it claims to be: its SHA-256 digest (computed as it was
// downloaded), and an Ed25519 signature by the release key over the package bytes themselves.
class PackageVerifier {
 public:
  // Fails with "embedded pubkey invalid" for anything but a valid 32-byte Ed25519 key in hex.
  static Result<PackageVerifier> with_release_key(std::string_view public_key_hex);

  // `actual_sha256` (lowercase hex) against `expected_sha256`, compared ignoring case.
  static Status check_digest(std::string_view actual_sha256, std::string_view expected_sha256);

  // Strict RFC 8032 verification: small-order R or key and non-canonical S are refused.
  Status check_signature(std::span<const std::uint8_t> package, std::string_view signature_hex) const;

 private:
  explicit PackageVerifier(const std::array<std::uint8_t, 32>& key) : key_(key) {}
  // [S]B == R + [SHA-512(R || A || package)]A, on the encodings.
  bool equation_holds(std::span<const std::uint8_t> package, const std::vector<std::uint8_t>& signature) const;
  std::array<std::uint8_t, 32> key_;
};

}  // namespace qor::agent::update
