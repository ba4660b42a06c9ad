#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "log/log_sink.h"

namespace qor::log {

// How much of the disk the daily files may take, so that nobody can fill it by making the agent
// log: each day's file stops at a size, and only the newest days are kept.
struct DailyFileLimits {
  std::uintmax_t max_file_bytes = 16 * 1024 * 1024;
  std::size_t days_kept = 7;
};

// One file per UTC calendar day, "<prefix>.YYYY-MM-DD" in `folder`, appended to. A file that has
// reached its size takes one last line saying so and nothing more that day; when a new day's file
// is opened, the oldest files of this prefix go until `days_kept` remain.
class DailyFileSink final : public LogSink {
 public:
  DailyFileSink(std::filesystem::path folder, std::string prefix, DailyFileLimits limits = {})
      : folder_(std::move(folder)), prefix_(std::move(prefix)), limits_(limits) {}

  void write(const LogRecord& record) override;
  void flush() override;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  // Under mutex_.
  void open_day(const std::string& date);
  void remove_old_days() const;
  void append(std::chrono::system_clock::time_point time, const std::string& line);
  void write_out(const std::string& line);

  std::mutex mutex_;
  std::filesystem::path folder_;
  std::string prefix_;
  DailyFileLimits limits_;
  std::string open_date_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::uintmax_t file_bytes_ = 0;
  bool file_full_ = false;
  bool reported_failure_ = false;
};

}  // namespace qor::log
