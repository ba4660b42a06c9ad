/*
 * Verifies release packages with libsodium. with_release_key decodes and checks the embedded key
 * once, and check_digest compares hex digests. check_signature splits a hex signature into R and
 * S, checks both encodings, then passes the equation to ed25519_equation_holds with the stored
 * key. Every cryptographic refusal in check_signature gives the same error text.
 */
#include "update/package_verifier.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>

#include "qor/hex.h"
#include "update/package_digests.h"

namespace qor::agent::update {
namespace {

// Length in bytes of a decoded signature: R followed by S, 32 bytes each, as split below.
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;

// True when the little-endian scalar is below the group order L.
bool is_canonical_scalar(std::span<const std::uint8_t> scalar) {
  static constexpr std::array<std::uint8_t, 32> kOrder = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  // Compares from the last byte, the most significant in little-endian order, downwards; the first
  // differing byte decides, and a value equal to kOrder is refused.
  for (std::size_t i = kOrder.size(); i-- > 0;) {
    if (scalar[i] != kOrder[i]) return scalar[i] < kOrder[i];
  }
  return false;
}

// Only ASCII A-Z are changed, so every other byte passes through and the result has the input's
// length.
std::string lowercase_ascii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

}  // namespace

Result<PackageVerifier> PackageVerifier::with_release_key(std::string_view public_key_hex) {
  // A failed library start reports the same text as a bad key, so callers see a single failure.
  if (sodium_init() < 0) return fail("embedded pubkey invalid");
  const auto bytes = from_hex(public_key_hex);
  std::array<std::uint8_t, 32> key{};
  if (!bytes || bytes->size() != key.size()) return fail("embedded pubkey invalid");
  std::ranges::copy(*bytes, key.begin());
  // A key that decodes to 32 bytes but is not a valid point is refused here, once, when the
  // verifier is built.
  if (crypto_core_ed25519_is_valid_point(key.data()) != 1) return fail("embedded pubkey invalid");
  return PackageVerifier(key);
}

Status PackageVerifier::check_digest(std::string_view actual_sha256, std::string_view expected_sha256) {
  // Only the expected side is lowercased: an expected "AB12…" matches an actual "ab12…", but the
  // actual digest must already be lowercase.
  if (lowercase_ascii(expected_sha256) != actual_sha256) {
    return fail("sha256 mismatch: expected " + std::string(expected_sha256) + ", got " + std::string(actual_sha256));
  }
  return {};
}

Status PackageVerifier::check_signature(std::span<const std::uint8_t> package, std::string_view signature_hex) const {
  const auto signature = from_hex(signature_hex);
  if (!signature) return fail(Error("invalid hexadecimal digits").context("signature not hex"));
  if (signature->size() != kSignatureSize) return fail("signature wrong length");
  // Views into the decoded bytes: R is bytes 0-31 and S is bytes 32-63; the length check above
  // keeps both in range.
  const std::span<const std::uint8_t> r(signature->data(), 32);
  const std::span<const std::uint8_t> s(signature->data() + 32, 32);
  // The strict form: S must be reduced (else S + L would verify too), and R must be a proper
  // group element, not one of small order. The key was checked the same way when loaded.
  if (!is_canonical_scalar(s) || crypto_core_ed25519_is_valid_point(r.data()) != 1 || !equation_holds(package, *signature)) {
    return fail("signature verification failed");
  }
  return {};
}

bool PackageVerifier::equation_holds(std::span<const std::uint8_t> package,
                                     const std::vector<std::uint8_t>& signature) const {
  return ed25519_equation_holds(key_, signature, package);
}

}  // namespace qor::agent::update
