// libsodium alone, for builds without OpenSSL. Its verification is itself strict (canonical S,
// no small-order R or key), on top of the verifier's own checks.
#include <sodium.h>

#include <array>

#include "qor/hex.h"
#include "update/package_digests.h"

namespace qor::agent::update {

struct Sha256Stream::State {
  crypto_hash_sha256_state hash{};
  bool healthy = sodium_init() >= 0 && crypto_hash_sha256_init(&hash) == 0;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  if (state_->healthy) state_->healthy = crypto_hash_sha256_update(&state_->hash, bytes.data(), bytes.size()) == 0;
}

std::optional<std::string> Sha256Stream::finish_hex() {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  const bool done = state_->healthy && crypto_hash_sha256_final(&state_->hash, digest.data()) == 0;
  state_->healthy = false;
  if (!done) return std::nullopt;
  return to_hex(digest);
}

bool ed25519_equation_holds(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> message) {
  return signature.size() == crypto_sign_BYTES && sodium_init() >= 0 &&
         crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

}  // namespace qor::agent::update
