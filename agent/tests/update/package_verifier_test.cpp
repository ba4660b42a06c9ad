/*
 * Tests for checking update packages: streamed SHA-256 hashing, digest comparison, and
 * Ed25519-style signature checks against the test release key. Helpers build a deterministic
 * 2048-byte package, sign it with a chosen seed, and load the verifier from the public test key.
 * The tests check that only the release key's signature over the exact bytes passes, that
 * tampered, malleable or degenerate signatures and unusable keys or signature text are refused,
 * and which error text each failure gives.
 */
#include "update/package_verifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qor/hex.h"
#include "release_signer.h"
#include "update/package_digests.h"
#include "test_release_key.h"

namespace qor::agent::update {
namespace {

using qor::testing::kOtherSeedHex;
using qor::testing::kTestReleasePublicKeyHex;
using qor::testing::kTestReleaseSeedHex;

std::vector<std::uint8_t> sample_package() {
  std::vector<std::uint8_t> bytes(2048);
  // Byte i is (i*31+7) mod 256; for example, i=9 gives 286, which is stored as 30.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

release::ReleaseSignature sign(const std::vector<std::uint8_t>& package, const char* seed = kTestReleaseSeedHex) {
  return release::ReleaseSigner::from_hex(seed).value().sign(package);
}

PackageVerifier verifier() { return PackageVerifier::with_release_key(kTestReleasePublicKeyHex).value(); }

// Success maps to an empty string, so the tests can compare messages directly.
std::string error_of(const Status& status) { return status ? "" : status.error().chain_text(); }

// Replaces bytes [at, at + hex/2) of a hex signature.
std::string patched(std::string signature_hex, std::size_t byte_offset, const std::string& replacement_hex) {
  // Exactly as many hex characters are replaced as are supplied, so the signature keeps its
  // length.
  signature_hex.replace(byte_offset * 2, replacement_hex.size(), replacement_hex);
  return signature_hex;
}

TEST(PackageVerifierTest, HashesPieceByPieceAndComparesTheDigestInEitherCase) {
  const auto package = sample_package();
  const auto good = sign(package);
  // Pieces as a download brings them: uneven, some empty.
  Sha256Stream stream;
  for (std::size_t at = 0, piece = 0; at < package.size(); ++piece) {
    // Pieces whose index is a multiple of 5 are empty; the others are piece*13 bytes, capped by
    // what remains (0, 13, 26, 39, 52, 0, 78, …). The non-empty pieces keep the loop advancing.
    const std::size_t length = std::min(package.size() - at, piece % 5 == 0 ? std::size_t{0} : piece * 13);
    stream.update(std::span(package).subspan(at, length));
    at += length;
  }
  const auto actual = stream.finish_hex();
  ASSERT_TRUE(actual);
  EXPECT_EQ(*actual, good.sha256_hex);

  std::string upper = good.sha256_hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The expected digest is compared without regard to case.
  EXPECT_TRUE(PackageVerifier::check_digest(*actual, upper));
  const std::string wrong = "AB" + good.sha256_hex.substr(2);
  // The message quotes the expected value as given and the actual digest in lower case.
  EXPECT_EQ(error_of(PackageVerifier::check_digest(*actual, wrong)),
            "sha256 mismatch: expected " + wrong + ", got " + good.sha256_hex);
}

TEST(PackageVerifierTest, AcceptsOnlyTheReleaseKeysSignatureOverTheExactBytes) {
  auto package = sample_package();
  const auto good = sign(package);
  EXPECT_TRUE(verifier().check_signature(package, good.signature_hex));

  EXPECT_EQ(error_of(verifier().check_signature(package, sign(package, kOtherSeedHex).signature_hex)),
            "signature verification failed");
  // The signature covers the package bytes, not their digest.
  const auto digest_bytes = from_hex(good.sha256_hex).value();
  // The raw 32 digest bytes are refused as the signed message.
  EXPECT_FALSE(verifier().check_signature(digest_bytes, good.signature_hex));

  // Each byte gets one bit flipped (bit i%8) and is restored afterwards, so every iteration tests
  // a single-bit change.
  for (std::size_t i = 0; i < package.size(); ++i) {
    package[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    ASSERT_EQ(error_of(verifier().check_signature(package, good.signature_hex)), "signature verification failed")
        << "bit flipped in byte " << i;
    package[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
  }
}

TEST(PackageVerifierTest, RefusesMalleableAndDegenerateSignatures) {
  const auto package = sample_package();
  const auto good = sign(package);
  // S + L, the group order: the same value modulo L, which a lax verifier accepts.
  auto s = from_hex(good.signature_hex.substr(64)).value();
  const auto order = from_hex("edd3f55c1a631258d69cf7a2def9de140000000000000000000000000000001" "0").value();
  unsigned carry = 0;
  // Byte-wise addition with carry from index 0, treating S and the order as little-endian 32-byte
  // numbers.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = s[i] + order[i] + carry;
    s[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // The first 64 hex characters (R) are kept; only the S half is replaced.
  const std::string non_canonical_s = good.signature_hex.substr(0, 64) + to_hex(s);

  const struct {
    const char* name;
    std::string signature;
  } cases[] = {
      {"non-canonical S", non_canonical_s},
      {"R = identity (small order)", patched(good.signature_hex, 0, "01" + std::string(62, '0'))},
      {"R of order 2", patched(good.signature_hex, 0, "ec" + std::string(60, 'f') + "7f")},
      {"all zero", std::string(128, '0')},
  };
  for (const auto& c : cases) {
    // Every case fails with the same message as a wrong signature.
    EXPECT_EQ(error_of(verifier().check_signature(package, c.signature)), "signature verification failed") << c.name;
  }
}

TEST(PackageVerifierTest, RefusesUnusableKeysAndSignatureText) {
  // Empty, too short, and non-hex keys, plus one of full length that is still refused, all give
  // the same error.
  for (const char* key : {"", "00", "zz", "0100000000000000000000000000000000000000000000000000000000000000"}) {
    const auto loaded = PackageVerifier::with_release_key(key);
    ASSERT_FALSE(loaded) << key;
    EXPECT_EQ(loaded.error().chain_text(), "embedded pubkey invalid");
  }
  const auto package = sample_package();
  // Hex decoding is checked first, so the right length of non-hex text reports the hex error.
  EXPECT_EQ(error_of(verifier().check_signature(package, std::string(128, 'x'))).rfind("signature not hex: ", 0), 0u);
  // 126 valid hex characters decode to 63 bytes, one fewer than a signature.
  EXPECT_EQ(error_of(verifier().check_signature(package, std::string(126, 'a'))), "signature wrong length");
}

}  // namespace
}  // namespace qor::agent::update
