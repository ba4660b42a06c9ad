#pragma once

// The key pair test releases are signed with. The private half exists only here; the public
// half is what the test build of the agent trusts (QOR_TEST_RELEASE_PUBLIC_KEY in CMake).
namespace qor::testing {

inline constexpr const char* kTestReleaseSeedHex = "51585f666d747b828990979ea5acb3bac1c8cfd6dde4ebf2f900070e151c232a";
inline constexpr const char* kTestReleasePublicKeyHex =
    "8d3450b42af5aae8974a0f6b9a91410ae0fedef301542d8d704f0791772b36a7";
// Signs with a different key: a valid signature that the release key must refuse.
inline constexpr const char* kOtherSeedHex = "0101010101010101010101010101010101010101010101010101010101010101";

}  // namespace qor::testing
