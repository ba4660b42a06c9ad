/*
 * Checks Breadcrumb parsing and loading. It covers a complete document with an extra member, each
 * kind of failure that names a field, text that is not JSON or not an object, and the step prefix
 * that load adds to read and parse errors.
 */
#include "breadcrumb.h"

#include <gtest/gtest.h>

#include "updater_test_support.h"

namespace qor::updater {
namespace {

// Holds all five required strings plus "extra", a number, which parse must ignore.
constexpr const char* kComplete =
    R"({"staging_dir": "/s", "install_dir": "/i", "ui_exe": "/i/qor_client", "service_name": "qor-agent", "version": "2.0", "extra": 1})";

TEST(BreadcrumbTest, ReadsAllFiveMembersAndIgnoresOthers) {
  const auto parsed = Breadcrumb::parse(kComplete);
  ASSERT_TRUE(parsed) << parsed.error().chain_text();
  EXPECT_EQ(parsed->staging_dir, "/s");
  EXPECT_EQ(parsed->install_dir, "/i");
  EXPECT_EQ(parsed->ui_exe, "/i/qor_client");
  EXPECT_EQ(parsed->service_name, "qor-agent");
  EXPECT_EQ(parsed->version, "2.0");
}

TEST(BreadcrumbTest, NamesTheFieldThatIsWrong) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"install_dir": "/i", "ui_exe": "u", "service_name": "s", "version": "v"})", "missing field `staging_dir`"},
      {R"({"staging_dir": "/s", "install_dir": "/i", "ui_exe": "u", "service_name": "s"})", "missing field `version`"},
      {R"({"staging_dir": "/s", "staging_dir": "/t", "install_dir": "/i", "ui_exe": "u", "service_name": "s", "version": "v"})",
       "duplicate field `staging_dir`"},
      {R"({"staging_dir": 5, "install_dir": "/i", "ui_exe": "u", "service_name": "s", "version": "v"})",
       "field `staging_dir`"},
  };
  for (const auto& c : cases) {
    const auto parsed = Breadcrumb::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // Only a substring is required, so the wrong-type case matches however the message describes
    // the type it found.
    EXPECT_NE(parsed.error().chain_text().find(c.expected), std::string::npos) << parsed.error().chain_text();
  }
  EXPECT_FALSE(Breadcrumb::parse("not json"));
  EXPECT_FALSE(Breadcrumb::parse("[]"));
}

TEST(BreadcrumbTest, LoadingSaysWhichStepFailed) {
  testing::TempFolder root;
  const auto missing = Breadcrumb::load(root.path() / "absent.json");
  ASSERT_FALSE(missing);
  // The text after the prefix comes from errno, so this exact match relies on the platform's
  // wording for a missing file.
  EXPECT_EQ(missing.error().chain_text(), "read breadcrumb: No such file or directory");

  // A lone brace opens fine but fails to parse, so the parse prefix is expected rather than the
  // read one.
  testing::write_text(root.path() / "bad.json", "{");
  const auto bad = Breadcrumb::load(root.path() / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().chain_text().rfind("parse breadcrumb: ", 0), 0u) << bad.error().chain_text();
}

}  // namespace
}  // namespace qor::updater
