/*
 * Checks lowercase hex output, decoding in either case, refusal of odd lengths and non-hex digits,
 * and the SHA-256 hex of a fixed input.
 */
#include "qor/hex.h"
#include "qor/sha256.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(HexTest, RoundTripsAndRejectsMalformedText) {
  const std::vector<std::uint8_t> bytes{0x00, 0x7f, 0xab, 0xff};
  EXPECT_EQ(to_hex(bytes), "007fabff");
  EXPECT_EQ(from_hex("007FabFF"), bytes);
  EXPECT_FALSE(from_hex("abc"));
  EXPECT_FALSE(from_hex("zz"));
}

TEST(Sha256Test, KnownDigest) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace qor
