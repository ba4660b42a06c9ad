/*
 * Checks that ReleaseInfo survives a round trip through its own text, and that it refuses JSON
 * that is not an object or lacks a non-empty string version or platform. Also pins how
 * is_newer_version reads version components.
 */
#include "qor/release_info.h"

#include <gtest/gtest.h>

#include "qor/version_order.h"

namespace qor {
namespace {

TEST(ReleaseInfoTest, RoundTripsAndRefusesWhatDoesNotNameAReleaseAndPlatform) {
  // Designated initializers name both fields, so the round trip checks each one separately.
  const ReleaseInfo info{.version = "0.1.40", .platform = "linux-x86_64"};
  const auto read = ReleaseInfo::parse(info.text());
  ASSERT_TRUE(read) << read.error().chain_text();
  EXPECT_EQ(read->version, "0.1.40");
  EXPECT_EQ(read->platform, "linux-x86_64");

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"(["0.1.40"])", "not an object"},
      {R"({"platform": "linux-x86_64"})", "\"version\" must be a non-empty string"},
      {R"({"version": 40, "platform": "linux-x86_64"})", "\"version\" must be a non-empty string"},
      {R"({"version": "0.1.40", "platform": ""})", "\"platform\" must be a non-empty string"},
  };
  for (const auto& c : refused) {
    const auto parsed = ReleaseInfo::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // The message must match exactly; a number given as the version gets the same message as a
    // missing one.
    EXPECT_EQ(parsed.error().chain_text(), c.error) << c.text;
  }
  // Truncated JSON fails too; only the failure is checked here, not its message.
  EXPECT_FALSE(ReleaseInfo::parse("{\"version\": \"1\""));
}

TEST(VersionOrderTest, ReadsComponentsAsWholeNumbersTheWayTheAppDoes) {
  const struct {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"0.1.40", "0.1.39", true},
      {"0.1.39", "0.1.40", false},
      {"0.1.40-rc1", "0.1.40", false},
      {"1.0", "1.0.0", false},
      {"0.10", "0.9", true},
      {"0. 2", "0.1", true},    // white space around a component is allowed
      {"0.+2", "0.1", true},    // and a sign
      {"0.-2", "0.0", false},
      {"0.+-2", "0.0", false},  // but only one
      {"0.2x", "0.1", false},   // not a whole number: 0
      {"0.99999999999999999999", "0.1", false},  // beyond 64 bits: 0
      {"1..1", "1.0.0", true},
      {"", "0", false},
  };
  // For "1..1" against "1.0.0", the empty middle piece reads 0, so the third piece, 1 against 0,
  // decides.
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace qor
