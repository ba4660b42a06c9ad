// The pure parts of update discovery: version order, manifests, the event-stream parser and the
// reconnect waits.
#include <gtest/gtest.h>

#include "core/updates/event_stream_parser.h"
#include "core/updates/latest_update.h"
#include "core/updates/reconnect_backoff.h"
#include "core/updates/version_order.h"
#include "qt_print.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

TEST(VersionOrder, ComparesDottedWholeNumbersAndIgnoresSuffixes) {
  // Parts compare as whole numbers, so 0.10.0 beats 0.9.9 and 2 is older than 10. A missing part
  // equals zero (1.0 versus 1.0.0), and a hyphen suffix is dropped (0.1.38-beta versus 0.1.38).
  // 0.1.x is not newer than 0.1.0, yet 0.1.1 is newer than 0.1.x, and an empty version is not
  // newer than 0.0.0.
  const struct {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"0.1.39", "0.1.38", true},   {"0.1.38", "0.1.39", false},  {"0.1.38-beta", "0.1.38", false},
      {"0.1.39-rc1", "0.1.38", true}, {"0.2", "0.1.99", true},     {"1.0", "1.0.0", false},
      {"1.0.0", "1.0", false},      {"1.0.1", "1.0", true},       {"0.1.x", "0.1.0", false},
      {"0.1.1", "0.1.x", true},     {"0.10.0", "0.9.9", true},    {"", "0.0.0", false},
      {"2", "10", false},           {"0.1.38", "0.1.38", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.newer) << c.a << " vs " << c.b;
  }
}

TEST(LatestUpdate, ReadsAManifestAndRejectsOneWithMissingOrMistypedKeys) {
  // released_at holds text that is no date and is still accepted, while the number 7 there is
  // refused, so only its JSON type is checked.
  const Json full = Json::parse(R"({"version":"0.1.40","url":"https://qor.example/download",
      "package_url":"https://127.0.0.1/p.zip","package_sha256":"ab","package_sig":"cd",
      "sha256":"ab","notes":"fixes","size_bytes":1234,"released_at":"not even a date"})");
  const auto update = LatestUpdate::fromJson(full);
  ASSERT_TRUE(update) << update.error().toStdString();
  // Only version, url, package url, package sha256 and package signature are kept in the result;
  // sha256, notes, size and release date are type-checked but left out.
  EXPECT_EQ(*update, (LatestUpdate{QStringLiteral("0.1.40"), QStringLiteral("https://qor.example/download"),
                                   QStringLiteral("https://127.0.0.1/p.zip"), QStringLiteral("ab"), QStringLiteral("cd")}));
  EXPECT_TRUE(update->hasPackage());

  // Changes are applied with merge_patch, so null deletes a key. Version and url are required
  // strings, and optional keys must have their JSON type when present, with size_bytes a whole
  // number. An empty or missing package_sig makes hasPackage false.
  const struct {
    const char* change;  // merged into the full manifest; null values remove the key
    bool accepted;
    bool hasPackage;
  } cases[] = {
      {R"({"version":null})", false, false},
      {R"({"url":null})", false, false},
      {R"({"version":39})", false, false},
      {R"({"url":["x"]})", false, false},
      {R"({"size_bytes":"1234"})", false, false},
      {R"({"size_bytes":12.5})", false, false},
      {R"({"notes":{}})", false, false},
      {R"({"released_at":7})", false, false},
      {R"({"package_sig":5})", false, false},
      {R"({"package_sig":""})", true, false},
      {R"({"package_sig":null})", true, false},
      {R"({"package_url":null,"package_sha256":null,"package_sig":null,"sha256":null,"notes":null,
           "size_bytes":null,"released_at":null})", true, false},
      {R"({"extra":[1,2,3]})", true, true},
  };
  for (const auto& c : cases) {
    Json manifest = full;
    manifest.merge_patch(Json::parse(c.change));
    const auto read = LatestUpdate::fromJson(manifest);
    EXPECT_EQ(read.has_value(), c.accepted) << c.change;
    if (read) {
      EXPECT_EQ(read->hasPackage(), c.hasPackage) << c.change;
    }
  }
  // A manifest wrapped in an array is not an object and is refused.
  EXPECT_FALSE(LatestUpdate::fromJson(Json::array({full})));
}

// The frames from every feed call, plus whether any call reported failure.
struct Parsed {
  std::vector<EventStreamFrame> frames;
  bool failed = false;
};

// Feeds the chunks one after another, as the network hands them over.
Parsed parse(std::initializer_list<QByteArray> chunks) {
  EventStreamParser parser;
  Parsed parsed;
  // Feeding stops at the first failure, so chunks after it are never seen.
  for (const auto& chunk : chunks) {
    auto fed = parser.feed(chunk);
    parsed.frames.insert(parsed.frames.end(), fed.frames.begin(), fed.frames.end());
    if (fed.failure) {
      parsed.failed = true;
      break;
    }
  }
  return parsed;
}

// Builds an expected frame; std::nullopt means a frame without an event line.
EventStreamFrame frame(std::optional<const char*> event, const char* data) {
  return EventStreamFrame{event ? std::optional(QString::fromUtf8(*event)) : std::nullopt, QString::fromUtf8(data)};
}

TEST(EventStreamParser, CutsFramesAtEmptyLinesWhateverTheLineBreaksAndChunks) {
  // Frames must come out the same however the lines break and the chunks split, and a CR LF pair
  // cut between chunks must not add an empty line. Data lines join with a newline, and the spaces
  // after data: are dropped, all three of them in the second row.
  const struct {
    const char* name;
    std::initializer_list<QByteArray> chunks;
    std::vector<EventStreamFrame> frames;
  } cases[] = {
      {"one frame", {"event: manifest\ndata: {\"v\":1}\n\n"}, {frame("manifest", "{\"v\":1}")}},
      {"a manifest over two data lines",
       {"data: {\"version\": \"0.1.40\",\n", "data:   \"url\": \"https://x\"}\n\n"},
       {frame(std::nullopt, "{\"version\": \"0.1.40\",\n\"url\": \"https://x\"}")}},
      {"CR LF split between chunks", {"data: a\r", "\n\r", "\ndata: b\r\n\r\n"}, {frame(std::nullopt, "a"), frame(std::nullopt, "b")}},
      {"bare carriage returns", {"event:x\rdata:1\r\r"}, {frame("x", "1")}},
      {"comments, ids and retries are skipped", {": hi\nid: 7\nretry: 10\ndata: d\n\n"}, {frame(std::nullopt, "d")}},
      {"a frame without data is no frame", {"event: heartbeat\n\n", "data:\n\n"}, {}},
      {"an empty data line between two", {"data: a\ndata:\ndata: b\n\n"}, {frame(std::nullopt, "a\n\nb")}},
      {"the event name belongs to its frame only", {"event: e\ndata: 1\n\ndata: 2\n\n"},
       {frame("e", "1"), frame(std::nullopt, "2")}},
      {"a frame still open at the end is not given", {"data: 1\n\ndata: 2\n"}, {frame(std::nullopt, "1")}},
      {"a character split between chunks", {"data: \xd0", "\x9f\n\n"}, {frame(std::nullopt, "\xd0\x9f")}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.chunks);
    EXPECT_FALSE(parsed.failed) << c.name;
    EXPECT_EQ(parsed.frames, c.frames) << c.name;
  }
}

TEST(EventStreamParser, InvalidUtf8FailsTheStreamAfterTheFramesBeforeIt) {
  // The bad bytes arrive in their own chunk, after the first frame has already been returned.
  const auto split = parse({"data: ok\n\n", "data: \xff\xfe\n\n"});
  EXPECT_TRUE(split.failed);
  EXPECT_EQ(split.frames, std::vector{frame(std::nullopt, "ok")});
  // Frames completed before the bad line count also when both come in one piece.
  const auto together = parse({"data: ok\n\ndata: \xff\xfe\n\ndata: late\n\n"});
  EXPECT_TRUE(together.failed);
  EXPECT_EQ(together.frames, std::vector{frame(std::nullopt, "ok")});
  // Invalid bytes fail the stream even inside a comment line, which is otherwise skipped.
  EXPECT_TRUE(parse({": comment \xc0\xaf\n"}).failed);
}

TEST(EventStreamParser, AnEndlessLineOrFrameIsDroppedAndTheStreamGoesOn) {
  // Each piece alone is kFrameLimit bytes long, so two on one line exceed the limit.
  const QByteArray megabyte(EventStreamParser::kFrameLimit, 'x');
  const QByteArray next = "data: next\n\n";

  // One line, arriving in pieces, longer than the limit: its frame goes, the next one comes through.
  auto endlessLine = parse({"event: big\ndata: ", megabyte, megabyte, "\ndata: rest\n\n", next});
  EXPECT_FALSE(endlessLine.failed);
  // The whole frame with the long line is lost, including its event name and its rest line, and no
  // failure is reported.
  EXPECT_EQ(endlessLine.frames, std::vector{frame(std::nullopt, "next")});

  // Many short lines that add up to more than the limit.
  const QByteArray line = "data: " + QByteArray(1000, 'y') + "\n";
  EventStreamParser parser;
  std::vector<EventStreamFrame> frames;
  // 1100 lines of 1007 bytes each, 1,107,700 bytes in all, with no empty line to end the frame.
  for (int i = 0; i < 1100; ++i) {
    auto got = parser.feed(line);
    ASSERT_FALSE(got.failure);
    frames.insert(frames.end(), got.frames.begin(), got.frames.end());
  }
  // The empty line ends the oversized frame, which is dropped, and the next frame comes through
  // normally.
  for (const auto& chunk : {QByteArray("\n"), next}) {
    auto got = parser.feed(chunk);
    ASSERT_FALSE(got.failure);
    frames.insert(frames.end(), got.frames.begin(), got.frames.end());
  }
  EXPECT_EQ(frames, std::vector{frame(std::nullopt, "next")});

  // Just under the limit is a frame.
  const QByteArray fits = "data: " + QByteArray(EventStreamParser::kFrameLimit - 7, 'z') + "\n\n";
  const auto atLimit = parse({fits});
  ASSERT_EQ(atLimit.frames.size(), 1u);
  EXPECT_EQ(atLimit.frames[0].data.size(), EventStreamParser::kFrameLimit - 7);
}

TEST(ReconnectBackoff, DoublesFromTheFirstWaitUpToTheLongestAndStartsOverOnReset) {
  // Starting at 3 s, each wait doubles through 6, 12, 24 and 48. The next, 96 s, would pass 60 s,
  // so it is capped at 60 and stays there, and reset returns to 3 s.
  ReconnectBackoff backoff(3s, 60s);
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(backoff.next());
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{3s, 6s, 12s, 24s, 48s, 60s, 60s, 60s}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), 3s);
  EXPECT_EQ(backoff.next(), 6s);
}

}  // namespace
}  // namespace qor::client
