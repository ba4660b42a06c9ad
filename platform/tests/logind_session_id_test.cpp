#include "qor/platform/linux/logind_session_id.h"

#include <gtest/gtest.h>

namespace qor::platform::linux_impl {
namespace {

TEST(LogindSessionIdTest, AuditIdsKeepTheirNumberAndCounterNamesGetTheUpperHalf) {
  const struct {
    const char* name;
    std::optional<SessionId> id;
  } cases[] = {
      {"2", 2u},
      {"0", 0u},
      {"2147483647", 2147483647u},
      {"c1", 0x80000001u},
      {"c0", 0x80000000u},
      {"c2147483647", 0xFFFFFFFFu},
      // Past either range, or not a form logind gives: no number, so never someone else's.
      {"2147483648", std::nullopt},
      {"c2147483648", std::nullopt},
      {"02", std::nullopt},
      {"c01", std::nullopt},
      {"", std::nullopt},
      {"c", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"2 ", std::nullopt},
      {"x1", std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(logind_session_id(entry.name), entry.id) << '"' << entry.name << '"';
    // Every id names the session it came from.
    if (entry.id) EXPECT_EQ(logind_session_name(*entry.id), entry.name);
  }
}

}  // namespace
}  // namespace qor::platform::linux_impl
