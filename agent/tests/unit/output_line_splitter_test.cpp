// How the tunnel program's output becomes lines.
#include "sandbox/lifecycle/output_line_splitter.h"

#include <gtest/gtest.h>

namespace qor::agent::sandbox {
namespace {

using Lines = std::vector<std::string>;

TEST(OutputLineSplitterTest, SplitsAtLineFeedsAcrossReadsAndDropsTheCarriageReturn) {
  OutputLineSplitter splitter;
  // "sec" stays buffered until the next feed completes it as "second". The empty line between two
  // line feeds is kept.
  EXPECT_EQ(splitter.feed("first\r\nsec"), Lines{"first"});
  EXPECT_EQ(splitter.feed("ond\n\nthi"), (Lines{"second", ""}));
  // A trailing carriage return is held back, since only the next byte shows whether it ends the
  // line.
  EXPECT_EQ(splitter.feed("rd\r"), Lines{});
  EXPECT_EQ(splitter.feed("\n"), Lines{"third"});
  // A carriage return not directly before a line feed stays in the line.
  EXPECT_EQ(splitter.feed("a \rb\nlast"), Lines{"a \rb"});
  EXPECT_EQ(splitter.finish(), "last");
  EXPECT_FALSE(splitter.failed());
}

TEST(OutputLineSplitterTest, InvalidUtf8EndsTheStreamAfterTheLinesBeforeIt) {
  OutputLineSplitter splitter;
  // After the invalid byte, later lines and later feeds yield nothing, and finish gives no tail.
  EXPECT_EQ(splitter.feed("good\n\xff bad\nnever\n"), Lines{"good"});
  EXPECT_TRUE(splitter.failed());
  EXPECT_EQ(splitter.feed("more\n"), Lines{});
  EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(OutputLineSplitterTest, CutsAnOverlongLineAtACharacterBoundaryAndSkipsItsRest) {
  OutputLineSplitter splitter;
  // Two-byte characters put the cap in the middle of one.
  std::string wide;
  while (wide.size() <= OutputLineSplitter::kMaxLineBytes) wide += "\xc3\xa9";
  // "x" plus two-byte characters puts the cap inside a character, so the cut falls back to the
  // last whole one. Everything up to the line feed, "tail" included, is discarded.
  const auto lines = splitter.feed("x" + wide + "tail\nnext\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), OutputLineSplitter::kMaxLineBytes - 1);  // "x" + whole characters
  EXPECT_EQ(lines[1], "next");
  EXPECT_FALSE(splitter.failed());
}

}  // namespace
}  // namespace qor::agent::sandbox
