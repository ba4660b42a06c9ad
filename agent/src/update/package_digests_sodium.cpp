// libsodium alone, for builds without OpenSSL. Its verification is itself strict (canonical S,
// no small-order R or key), on top of the verifier's own checks.
#include <sodium.h>

#include <array>

#include "qor/hex.h"
#include "update/package_digests.h"

namespace qor::agent::update {

std::optional<std::string> sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  if (sodium_init() < 0 || crypto_hash_sha256(digest.data(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  return to_hex(digest);
}

bool ed25519_equation_holds(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> message) {
  return signature.size() == crypto_sign_BYTES && sodium_init() >= 0 &&
         crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

}  // namespace qor::agent::update
