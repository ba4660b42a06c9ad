#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "log/log_sink.h"

namespace qor::log {

// One file per UTC calendar day, "<prefix>.YYYY-MM-DD" in `folder`, appended to; old days stay.
class DailyFileSink final : public LogSink {
 public:
  DailyFileSink(std::filesystem::path folder, std::string prefix)
      : folder_(std::move(folder)), prefix_(std::move(prefix)) {}

  void write(const LogRecord& record) override;
  void flush() override;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::mutex mutex_;
  std::filesystem::path folder_;
  std::string prefix_;
  std::string open_date_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  bool reported_failure_ = false;
};

}  // namespace qor::log
