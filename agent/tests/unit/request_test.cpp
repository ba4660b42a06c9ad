#include "ipc/request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ipc/response.h"
#include "qor/text.h"

namespace qor::agent::ipc {
namespace {

TEST(ParseRequestTest, ReadsTheEnvelope) {
  const auto request = parse_request(R"({"id":{"n":[1]},"method":"logs","params":{"tail":3},"extra":true})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->method, "logs");
  EXPECT_EQ(request->id, R"({"n":[1]})");
  EXPECT_EQ(request->params, (nlohmann::json{{"tail", 3}}));

  const auto nulls = parse_request(R"({"id":null,"method":"ping","params":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->id);
  EXPECT_FALSE(nulls->params);
}

TEST(ParseRequestTest, FailuresNameTheProblemAndEndWithThePosition) {
  struct Case {
    std::string_view line;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"id":1})", "missing field `method` at line 1 column 8"},
      {R"({"method":7})", "invalid type: integer `7`, expected a string at line 1 column 12"},
      {R"({"method":"a","method":"b"})", "duplicate field `method` at line 1 column 22"},
      {R"({"id":1,"method":"a","id":2})", "duplicate field `id` at line 1 column 25"},
      {R"({"params":1,"method":"a","params":2})", "duplicate field `params` at line 1 column 33"},
      {R"(["method"])", "invalid type: sequence, expected struct Request at line 1 column 10"},
      {R"("ping")", "invalid type: string, expected struct Request at line 1 column 6"},
  };
  for (const Case& c : cases) {
    const auto request = parse_request(c.line);
    ASSERT_FALSE(request) << c.line;
    EXPECT_EQ(request.error(), c.expected) << c.line;
  }
  // Members of nested objects may repeat; the last one wins as everywhere else.
  const auto nested = parse_request(R"({"method":"a","params":{"x":1,"x":2}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ((*nested->params)["x"], 2);
}

TEST(ParseRequestTest, SyntaxErrorsCarryTheParserReasonAndPosition) {
  const auto request = parse_request(R"({"method":"ping")");
  ASSERT_FALSE(request);
  EXPECT_TRUE(request.error().starts_with("syntax error while parsing object")) << request.error();
  EXPECT_TRUE(request.error().ends_with("at line 1 column 16")) << request.error();
  EXPECT_TRUE(parse_request(std::string(200, '[') + std::string(200, ']')).error().starts_with("recursion limit exceeded"));
}

TEST(ParseRequestTest, EveryByteOfTheLineBelongsToTheJsonText) {
  using namespace std::string_literals;
  struct Case {
    std::string line;
    std::string_view expected;
  };
  const Case cases[] = {
      {"{\"method\":\"ping\"}\0garbage"s, "trailing characters at line 1 column 18"},
      {"{\"method\":\"ping\"} \0"s, "trailing characters at line 1 column 19"},
      {"{\"method\":\"ping\"}\0"s, "trailing characters at line 1 column 18"},
  };
  for (const Case& c : cases) {
    const auto request = parse_request(c.line);
    ASSERT_FALSE(request) << c.line;
    EXPECT_EQ(request.error(), c.expected);
  }
  // Inside a string or between tokens a NUL byte was never accepted.
  EXPECT_FALSE(parse_request("{\"method\":\"pi\0ng\"}"s));
  EXPECT_FALSE(parse_request("{\"method\":\0\"ping\"}"s));
}

TEST(ParseRequestTest, TheIdComesBackExactlyAsSent) {
  const std::string_view ids[] = {
      "123456789012345678901234567890",
      "-123456789012345678901234567890",
      "18446744073709551616",
      "-0",
      "0",
      "1.50",
      "1E+2",
      "-0.0e-0",
      "7",
      R"("text")",
      R"([1.0,{"b":2,"a":-0},[]])",
  };
  for (const std::string_view id : ids) {
    const auto request = parse_request(R"({"method":"ping","id":)" + std::string(id) + "}");
    ASSERT_TRUE(request) << id << ": " << request.error();
    EXPECT_EQ(serialize_response(request->id, nlohmann::json("pong")),
              R"({"id":)" + std::string(id) + R"(,"ok":true,"result":"pong"})");
  }
  // Written compactly whatever the spacing, and a null id is no id.
  const auto spaced = parse_request(R"({ "id" : [ 1 , { "x" : 2.50 } ] , "method" : "ping" })");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->id, R"([1,{"x":2.50}])");
}

TEST(ParseRequestTest, LibraryErrorsKeepTheWhatAtPositionForm) {
  const auto request = parse_request(R"({"method":"ping","id":1e400})");
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), "number overflow parsing '1e400' at line 1 column 27");
}

// The public JSON parsing suite: every document a conforming parser must reject is refused, and
// every one it must accept gets past the parser (it may still not be a request).
TEST(ParseRequestTest, AgreesWithTheJsonTestSuite) {
  const std::filesystem::path corpus = QOR_JSON_TEST_SUITE;
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no JSON test suite at " << corpus;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    std::stringstream content;
    content << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    const std::string text = content.str();
    // Lines that are not UTF-8 never reach the parser: the connection drops them.
    if (text.find('\n') != std::string::npos || !is_valid_utf8(text)) continue;
    const auto request = parse_request(trim_unicode_whitespace(text));
    if (name.starts_with("n_")) {
      EXPECT_FALSE(request) << name;
    } else if (name.starts_with("y_")) {
      if (!request) {
        const std::string& error = request.error();
        EXPECT_TRUE(error.starts_with("invalid type") || error.starts_with("missing field")) << name << ": " << error;
      }
      // As params, the document reads back as the library's own parser reads it.
      const auto wrapped = parse_request(R"({"method":"m","params":)" + std::string(trim_unicode_whitespace(text)) + "}");
      ASSERT_TRUE(wrapped) << name << ": " << wrapped.error();
      const auto expected = nlohmann::json::parse(text);
      EXPECT_EQ(wrapped->params.value_or(nullptr), expected) << name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 250);
}

}  // namespace
}  // namespace qor::agent::ipc
