/*
 * Turns a hex Ed25519 key into a signer with libsodium and signs package bytes. A 32-byte seed is
 * expanded into the key pair, while a 64-byte secret key is copied and its public half read back
 * out of it. Signing yields a detached signature plus the package's SHA-256, both as hex.
 */
#include "release_signer.h"

#include <sodium.h>

#include <algorithm>

#include "qor/hex.h"
#include "qor/sha256.h"

namespace qor::release {

Result<ReleaseSigner> ReleaseSigner::from_hex(std::string_view private_key_hex) {
  // libsodium must be initialised before any key derivation or signing; a negative result means it
  // cannot be used at all.
  if (sodium_init() < 0) return fail("libsodium unavailable");
  const auto bytes = qor::from_hex(private_key_hex);
  if (!bytes) return fail("private key is not hexadecimal");
  ReleaseSigner signer;
  // The hex length picks the form: 64 digits give a seed, 128 digits a full secret key, and
  // anything else fails.
  if (bytes->size() == crypto_sign_SEEDBYTES) {
    crypto_sign_seed_keypair(signer.public_.data(), signer.secret_.data(), bytes->data());
  } else if (bytes->size() == crypto_sign_SECRETKEYBYTES) {
    std::ranges::copy(*bytes, signer.secret_.begin());
    crypto_sign_ed25519_sk_to_pk(signer.public_.data(), signer.secret_.data());
  } else {
    return fail("private key must be 32 or 64 bytes");
  }
  return signer;
}

ReleaseSignature ReleaseSigner::sign(std::span<const std::uint8_t> package) const {
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, package.data(), package.size(), secret_.data());
  return ReleaseSignature{.sha256_hex = to_hex(sha256(package)), .signature_hex = to_hex(signature)};
}

std::string ReleaseSigner::public_key_hex() const { return to_hex(public_); }

}  // namespace qor::release
