#include "update/package_verifier.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>

#include "qor/hex.h"

namespace qor::agent::update {
namespace {

constexpr std::size_t kSignatureSize = crypto_sign_BYTES;

// OpenSSL's SHA-256 uses the processor's SHA instructions where present: a release package is
// hundreds of megabytes, and that is several times faster than portable code.
std::optional<std::string> sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return std::nullopt;
  }
  return to_hex(digest);
}

std::string lowercase_ascii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

}  // namespace

Result<PackageVerifier> PackageVerifier::with_release_key(std::string_view public_key_hex) {
  if (sodium_init() < 0) return fail("embedded pubkey invalid");
  const auto bytes = from_hex(public_key_hex);
  std::array<std::uint8_t, 32> key{};
  if (!bytes || bytes->size() != key.size()) return fail("embedded pubkey invalid");
  std::ranges::copy(*bytes, key.begin());
  if (crypto_core_ed25519_is_valid_point(key.data()) != 1) return fail("embedded pubkey invalid");
  return PackageVerifier(key);
}

Status PackageVerifier::check_digest(std::span<const std::uint8_t> package, std::string_view expected_sha256) const {
  const auto digest = sha256_hex(package);
  if (!digest) return fail("sha256 unavailable");
  const std::string& actual = *digest;
  if (lowercase_ascii(expected_sha256) != actual) {
    return fail("sha256 mismatch: expected " + std::string(expected_sha256) + ", got " + actual);
  }
  return {};
}

Status PackageVerifier::check_signature(std::span<const std::uint8_t> package, std::string_view signature_hex) const {
  const auto signature = from_hex(signature_hex);
  if (!signature) return fail(Error("invalid hexadecimal digits").context("signature not hex"));
  if (signature->size() != kSignatureSize) return fail("signature wrong length");
  // libsodium's verification is the strict form: it refuses small-order R and public keys and
  // non-canonical S before checking the equation.
  if (crypto_sign_verify_detached(signature->data(), package.data(), package.size(), key_.data()) != 0) {
    return fail("signature verification failed");
  }
  return {};
}

}  // namespace qor::agent::update
