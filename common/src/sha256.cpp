/*
 * Computes SHA-256 digests with libsodium's crypto_hash_sha256, over raw bytes or a string's
 * bytes, and renders them as hex through to_hex.
 */
#include "qor/sha256.h"

#include <sodium.h>

#include "qor/hex.h"

namespace qor {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return digest;
}

Sha256Digest sha256(std::string_view text) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string sha256_hex(std::string_view text) { return to_hex(sha256(text)); }

}  // namespace qor
