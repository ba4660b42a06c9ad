/*
 * Unit tests for the access-code helpers: which typed bodies are valid, how a body is trimmed and
 * prefixed for submitting, how a code is masked for display, and how typed input is normalised
 * into dashed groups.
 */
#include <gtest/gtest.h>

#include "qt_print.h"

#include "features/access/access_code.h"

namespace qor::client {
namespace {

namespace code = access_code;

TEST(AccessCode, BodyValidation) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Valid means three dash-separated groups of four capitals or digits, with surrounding
  // whitespace allowed. Lower case, the digits 0 or 1, missing dashes, the prefix or an extra
  // character all fail.
  for (const auto& c : {Case{"AB23-CDEF-GH34", true}, Case{"  AB23-CDEF-GH34\t", true},
                        Case{"ZZZZ-9999-ILOU", true},  // every letter is allowed here
                        Case{"ab23-CDEF-GH34", false}, Case{"AB20-CDEF-GH34", false}, Case{"AB21-CDEF-GH34", false},
                        Case{"AB23CDEFGH34", false}, Case{"QOR-AB23-CDEF-GH34", false},
                        Case{"AB23-CDEF-GH345", false}, Case{"", false}}) {
    EXPECT_EQ(code::isValidAccessCodeBody(QString::fromUtf8(c.text)), c.valid) << c.text;
  }
}

TEST(AccessCode, SubmitsTheTrimmedBodyWithThePrefix) {
  EXPECT_EQ(code::accessCodeForSubmit(QStringLiteral(" AB23-CDEF-GH34 ")), QStringLiteral("QOR-AB23-CDEF-GH34"));
}

TEST(AccessCode, MaskKeepsOnlyBothEnds) {
  // Eight or more characters keep the first and last four around an ellipsis, so the prefixed code
  // shows its prefix and last group; seven or fewer become three stars.
  EXPECT_EQ(code::mask(QStringLiteral("QOR-AB23-CDEF-GH34")), QStringLiteral("QOR-…GH34"));
  EXPECT_EQ(code::mask(QStringLiteral("1234567")), QStringLiteral("***"));
  EXPECT_EQ(code::mask(QStringLiteral("12345678")), QStringLiteral("1234…5678"));
}

TEST(AccessCode, InputNormalisation) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  // Input is upper-cased, stripped of the prefix and separators, regrouped by four with dashes and
  // cut after three groups. A partial group stays as typed.
  for (const auto& c : {Case{"ab23cdefgh34", "AB23-CDEF-GH34"}, Case{"QOR-AB23-CDEF-GH34", "AB23-CDEF-GH34"},
                        Case{"qor ab23 cdef", "AB23-CDEF"}, Case{"AB2", "AB2"},
                        Case{"IL0O1AB23", "AB23"},  // look-alike characters are dropped
                        Case{"AB23-CDEF-GH34-XYZW", "AB23-CDEF-GH34"}, Case{"", ""}}) {
    EXPECT_EQ(code::normalizeInput(QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept)) << c.typed;
  }
}

}  // namespace
}  // namespace qor::client
