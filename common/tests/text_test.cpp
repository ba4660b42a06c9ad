#include "qor/text.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(Utf8Test, ValidatesWellFormedSequencesOnly) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain ascii", true},
      {"\xd0\x9f\xd1\x80\xd0\xb8", true},  // Cyrillic
      {"\xe2\x80\x94", true},              // em dash
      {"\xf0\x9f\x98\x80", true},          // emoji
      {"\xc0\xaf", false},                 // overlong '/'
      {"\xe0\x80\xaf", false},             // overlong three-byte
      {"\xed\xa0\x80", false},             // UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},         // above U+10FFFF
      {"\xff", false},
      {"\xe2\x80", false},  // truncated
      {"\x80", false},      // lone continuation
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(TrimTest, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace("  {\"a\":1}\r"), "{\"a\":1}");
  EXPECT_EQ(trim_unicode_whitespace("\xc2\xa0x\xe3\x80\x80"), "x");  // NBSP and ideographic space
  EXPECT_EQ(trim_unicode_whitespace("\xe2\x81\xa0x"), "\xe2\x81\xa0x");  // word joiner is not white space
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n"), "");
}

TEST(ConstantTimeEqualTest, ComparesWholeStrings) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace qor
