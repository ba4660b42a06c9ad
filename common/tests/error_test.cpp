/*
 * Checks that an Error wrapped with context keeps the inner one as its cause and prints the chain
 * outermost first, joined by ": ". Also checks that with_context touches only failed results.
 */
#include "qor/error.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(ErrorTest, ChainTextJoinsOutermostFirst) {
  const Error root("Permission denied");
  const Error chain = root.context("open tmp file /x/config.json.tmp").context("write_config");
  EXPECT_EQ(chain.chain_text(), "write_config: open tmp file /x/config.json.tmp: Permission denied");
  EXPECT_EQ(chain.message(), "write_config");
  ASSERT_NE(chain.cause(), nullptr);
  EXPECT_EQ(chain.cause()->message(), "open tmp file /x/config.json.tmp");
  EXPECT_EQ(root.chain_text(), "Permission denied");
}

TEST(ErrorTest, WithContextWrapsOnlyFailures) {
  EXPECT_EQ(with_context(Result<int>(5), "outer").value(), 5);
  const Result<int> failed = with_context(Result<int>(fail("inner")), "outer");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "outer: inner");
  // from_errno takes its message from the system's text for the errno value.
  EXPECT_EQ(Error::from_errno(ENOENT).message(), "No such file or directory");
}

}  // namespace
}  // namespace qor
