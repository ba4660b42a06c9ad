/*
 * Checks the logging pieces one at a time. It covers how a filter text decides which level and
 * target pass, the text layout of one record, and the daily file sink's naming, size cap and
 * pruning in a temporary folder. It also covers the background writer's bounded queue. GatedSink
 * holds the writer thread inside a write, so the queue can be filled in a known order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "log/background_writer.h"
#include "log/daily_file_sink.h"
#include "log/log_filter.h"
#include "log/log_record.h"
#include "temp_dir.h"

namespace qor::log {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

TEST(LogFilterTest, DefaultPassesInfoEverywhereAndDebugForTheAgent) {
  // With no text the default applies: info and above for every target, and debug for qor_agent and
  // its submodules.
  const LogFilter filter = LogFilter::parse_or_default(nullptr);
  struct Case {
    Level level;
    std::string_view target;
    bool passes;
  };
  const Case cases[] = {
      {Level::debug, "qor_agent::ipc", true},     {Level::debug, "qor_agent", true},
      {Level::trace, "qor_agent::ipc", false},    {Level::debug, "qor_agentx", false},
      {Level::debug, "asio", false},              {Level::info, "asio", true},
      {Level::error, "anything", true},
  };
  // "qor_agentx" fails at debug, so a prefix matches whole path segments only, not any target that
  // starts with its letters.
  for (const Case& c : cases) EXPECT_EQ(filter.passes(c.level, c.target), c.passes) << c.target;
}

TEST(LogFilterTest, LongestPrefixWinsAndInvalidTextsFallBack) {
  // Spaces around entries are allowed, and the longest prefix decides. qor_agent::auth passes
  // debug, qor_agent::service falls to qor_agent=info, qor_agent::ipc=off blocks even errors, and
  // "other" gets the leading warn.
  const auto filter = LogFilter::parse("warn, qor_agent=info ,qor_agent::auth=debug,qor_agent::ipc=off");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->passes(Level::debug, "qor_agent::auth"));
  EXPECT_FALSE(filter->passes(Level::debug, "qor_agent::service"));
  EXPECT_TRUE(filter->passes(Level::info, "qor_agent::service"));
  EXPECT_FALSE(filter->passes(Level::error, "qor_agent::ipc"));
  EXPECT_FALSE(filter->passes(Level::info, "other"));
  for (const char* invalid : {"", "loud", "qor_agent=", "=debug", "info,qor_agent=chatty"}) {
    EXPECT_FALSE(LogFilter::parse(invalid)) << invalid;
    // For each invalid text, parse yields nothing and parse_or_default gives the default filter,
    // which lets debug through for qor_agent::x.
    EXPECT_TRUE(LogFilter::parse_or_default(invalid).passes(Level::debug, "qor_agent::x")) << invalid;
  }
}

TEST(LogRecordTest, LineLayout) {
  const LogRecord record{sys_days{2026y / 12 / 16} + 10h + 11min + 54s + 123456us, Level::warn, "qor_agent::auth",
                         "could not write token"};
  // Levels are padded to five characters, so WARN gets a leading space while ERROR fills the
  // field. Times are UTC with microseconds.
  EXPECT_EQ(format_line(record, false), "2026-12-16T10:11:54.123456Z  WARN qor_agent::auth: could not write token\n");
  EXPECT_EQ(format_line({record.time, Level::error, "t", "m"}, false), "2026-12-16T10:11:54.123456Z ERROR t: m\n");
  const std::string coloured = format_line(record, true);
  EXPECT_NE(coloured.find("\x1b[33m WARN\x1b[0m"), std::string::npos);
}

TEST(DailyFileSinkTest, StartsANewFileOnEachUtcDayAndKeepsTheOldOne) {
  testing::TempDir dir;
  DailyFileSink sink(dir.path(), "agent.log");
  // One minute before and one after UTC midnight, so the two records must land in differently
  // dated files.
  sink.write({sys_days{2026y / 12 / 16} + 23h + 59min, Level::info, "t", "late"});
  sink.write({sys_days{2026y / 12 / 17} + 1min, Level::info, "t", "early"});
  const auto read = [&](const char* name) {
    std::stringstream text;
    text << std::ifstream(dir.path() / name).rdbuf();
    return text.str();
  };
  EXPECT_NE(read("agent.log.2026-12-16").find("t: late"), std::string::npos);
  EXPECT_NE(read("agent.log.2026-12-17").find("t: early"), std::string::npos);
  EXPECT_EQ(read("agent.log.2026-12-17").find("late"), std::string::npos);
}

TEST(DailyFileSinkTest, AFileStopsAtItsSizeAndOnlyTheNewestDaysAreKept) {
  testing::TempDir dir;
  const auto day = [](int d) { return sys_days{2026y / 12 / d} + 12h; };
  // Days of another program's log, and names that only look like days, are not the sink's.
  for (const char* name : {"agent.log.2026-12-01", "agent.log.2026-12-02", "agent.log.2026-12-03", "agent.log.2026-12-04",
                           "agent.log.2026-12-05", "updater.log", "agent.log.backup", "agent.log.2026-12-0x"}) {
    std::ofstream(dir.path() / name) << "old\n";
  }
  // days_kept is 3 with days 1 to 5 already present, so after days 6 and 7 are written only 5, 6
  // and 7 remain. Names that are not this log's dated files are left alone.
  DailyFileSink sink(dir.path(), "agent.log", DailyFileLimits{.max_file_bytes = 1000, .days_kept = 3});
  // A hundred such lines are well over 1000 bytes, so the cap must cut them off partway.
  for (int i = 0; i < 100; ++i) sink.write({day(6), Level::warn, "qor_agent::auth", "rejecting pipe client " + std::to_string(i)});
  sink.write({day(7), Level::info, "t", "next day"});

  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) found.insert(entry.path().filename().string());
    return found;
  };
  EXPECT_EQ(names(), (std::set<std::string>{"agent.log.2026-12-05", "agent.log.2026-12-06", "agent.log.2026-12-07",
                                            "updater.log", "agent.log.backup", "agent.log.2026-12-0x"}));
  std::stringstream full;
  full << std::ifstream(dir.path() / "agent.log.2026-12-06").rdbuf();
  const std::string text = full.str();
  // Whole lines up to the size, then the line that says why no more follow.
  EXPECT_LE(text.size(), 1000u + 200u);
  EXPECT_NE(text.find("rejecting pipe client 0\n"), std::string::npos);
  EXPECT_EQ(text.find("rejecting pipe client 99"), std::string::npos);
  // Searching back from size minus two skips the final line feed and finds where the last line
  // starts.
  const std::string last_line = text.substr(text.rfind('\n', text.size() - 2) + 1);
  EXPECT_EQ(last_line.substr(last_line.find(" WARN")),
            " WARN qor_agent::service: log file reached 1000 bytes; the rest of this day is not logged\n");

  // A sink started later on a full day's file adds nothing to it.
  DailyFileSink later(dir.path(), "agent.log", DailyFileLimits{.max_file_bytes = 1000, .days_kept = 3});
  later.write({day(6) + 1h, Level::info, "t", "after a restart"});
  // A fresh sink must not append to a day's file that already reached the cap, so the size stays
  // unchanged.
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "agent.log.2026-12-06"), text.size());
}

// A sink that holds every write until released, to fill the writer's queue on purpose.
class GatedSink final : public LogSink {
 public:
  void write(const LogRecord& record) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    entered_changed_.notify_all();
    // Every write blocks here, with the mutex released while waiting, until open is called.
    // entered_ is raised first so the test can tell the writer thread has arrived.
    opened_.wait(lock, [this] { return open_; });
    messages_.push_back(record.message);
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait_until_entered() {
    std::unique_lock lock(mutex_);
    entered_changed_.wait(lock, [this] { return entered_ > 0; });
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::condition_variable entered_changed_;
  int entered_ = 0;
  bool open_ = false;
  std::vector<std::string> messages_;
};

TEST(BackgroundWriterTest, DropsNewLinesWhileFullAndWritesOutPendingOnesAtTheEnd) {
  auto target = std::make_shared<GatedSink>();
  {
    BackgroundWriter writer(target, 3);
    writer.write({{}, Level::info, "t", "first"});
    target->wait_until_entered();  // the writer thread holds "first" at the gate
    for (const char* queued : {"a", "b", "c"}) writer.write({{}, Level::info, "t", queued});
    EXPECT_EQ(writer.dropped(), 0u);
    // "first" is already off the queue, held in the sink, and a, b and c fill the three slots, so
    // this write is dropped and counted.
    writer.write({{}, Level::info, "t", "dropped"});
    EXPECT_EQ(writer.dropped(), 1u);
    // This must come before the closing brace. The writer's destruction there is expected to write
    // out a, b and c, and the gate would hold any such write until opened.
    target->open();
  }
  const auto written = target->messages();
  EXPECT_EQ(written, (std::vector<std::string>{"first", "a", "b", "c"}));
}

}  // namespace
}  // namespace qor::log
