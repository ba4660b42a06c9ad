/*
 * Checks validate_update_request against one allowed host. The table runs in order, and each row
 * expects either acceptance (an empty error) or exactly the text of the first check that fails.
 * Missing or malformed fields are reported before any URL check, followed by scheme and form,
 * host, digest, signature and blank version. Accepted requests return their fields unchanged.
 */
#include "update/update_request.h"

#include <gtest/gtest.h>

#include "update_test_support.h"

#include <string>

namespace qor::agent::update {
namespace {

// A well-formed digest of 64 and signature of 128 hex characters.
const std::string kSha(64, 'a');
const std::string kSig(128, 'b');
constexpr const char* kHost = "updates.example";

nlohmann::json params(std::string url, std::string sha = kSha, std::string sig = kSig, std::string version = "1.2.3") {
  return {{"url", url}, {"sha256", sha}, {"sig", sig}, {"version", version}};
}

struct Case {
  const char* name;
  std::optional<nlohmann::json> params;
  std::string error;  // empty: accepted
};

TEST(UpdateRequestTest, ChecksInOrderAndAnswersTheFirstFailure) {
  // An empty version counts as missing, unlike a blank one, which gets as far as the later "empty
  // version" check.
  const std::string missing = "update.apply: missing url/sha256/sig/version";
  const std::vector<Case> cases = {
      {"no params", std::nullopt, missing},
      {"params not an object", nlohmann::json::array(), missing},
      {"url not a string", nlohmann::json{{"url", 5}, {"sha256", kSha}, {"sig", kSig}, {"version", "1"}}, missing},
      {"empty version", params("https://updates.example/p.zip", kSha, kSig, ""), missing},
      {"missing sig beats bad url", params("http://x", kSha, "", "1"), missing},
      {"plain http", params("http://updates.example/p.zip"), "url must be https"},
      {"upper-case scheme", params("HTTPS://updates.example/p.zip"), "url must be https"},
      {"other host", params("https://evil.example/p.zip"), "url host not allowed: evil.example"},
      {"subdomain", params("https://a.updates.example/p.zip"), "url host not allowed: a.updates.example"},
      {"suffix trick", params("https://updates.example.evil/p.zip"), "url host not allowed: updates.example.evil"},
      {"host case differs", params("https://Updates.example/p.zip"), "url host not allowed: Updates.example"},
      {"user info names another host", params("https://updates.example@evil.example/"), "url must be https"},
      {"user info before the allowed host", params("https://user:pw@updates.example/p.zip"), "url must be https"},
      {"control character", params("https://updates.example/p.zip\r\nX-Injected: 1"), "url must be https"},
      {"NUL byte", params(std::string("https://updates.example/p\0.zip", 31)), "url must be https"},
      {"delete character", params("https://updates.example/p\x7f.zip"), "url must be https"},
      {"longer than 8 KiB", params("https://updates.example/" + std::string(8192, 'a')), "url must be https"},
      {"@ after the path does not count", params("https://evil.example/@updates.example"),
       "url host not allowed: evil.example"},
      {"@ after a query does not count", params("https://evil.example?@updates.example"),
       "url host not allowed: evil.example"},
      {"@ after a fragment does not count", params("https://evil.example#@updates.example"),
       "url host not allowed: evil.example"},
      {"empty host", params("https:///p.zip"), "url host not allowed: "},
      {"short digest", params("https://updates.example/p.zip", std::string(63, 'a')), "sha256 must be 64 hex chars"},
      {"non-hex digest", params("https://updates.example/p.zip", std::string(63, 'a') + "g"),
       "sha256 must be 64 hex chars"},
      {"long signature", params("https://updates.example/p.zip", kSha, std::string(130, 'b')),
       "signature must be 128 hex chars (64-byte ed25519)"},
      {"non-hex signature", params("https://updates.example/p.zip", kSha, std::string(127, 'b') + "z"),
       "signature must be 128 hex chars (64-byte ed25519)"},
      {"blank version", params("https://updates.example/p.zip", kSha, kSig, " \t\u00a0"), "empty version"},
      {"plain", params("https://updates.example/p.zip"), ""},
      {"port", params("https://updates.example:8443/p.zip"), ""},
      {"8 KiB exactly", params("https://updates.example/" + std::string(8192 - 24, 'a')), ""},
      {"no path", params("https://updates.example"), ""},
      {"upper-case hex", params("https://updates.example/p.zip", std::string(64, 'F'), std::string(128, 'E')), ""},
  };
  for (const auto& c : cases) {
    // kHost is compared exactly, so differences in case, subdomains and suffixes are refused.
    const auto outcome = validate_update_request(c.params, kHost);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.has_value()) << c.name << ": " << qor::testing::failure_text(outcome);
    } else {
      ASSERT_FALSE(outcome.has_value()) << c.name;
      EXPECT_EQ(outcome.error(), c.error) << c.name;
    }
  }
}

TEST(UpdateRequestTest, KeepsTheParamsUnchanged) {
  // The upper-case digest and the padded version come back as given. The blank check does not
  // rewrite the version.
  const auto outcome = validate_update_request(params("https://updates.example/p.zip", std::string(64, 'A'), kSig, " 2.0 "),
                                               kHost);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->sha256, std::string(64, 'A'));
  EXPECT_EQ(outcome->version, " 2.0 ");
}

}  // namespace
}  // namespace qor::agent::update
