#include "log/daily_file_sink.h"

#include "qor/platform/file.h"

namespace qor::log {

void DailyFileSink::write(const LogRecord& record) {
  const std::string date = utc_date(record.time);
  const std::string line = format_line(record, false);
  std::lock_guard lock(mutex_);
  if (date != open_date_ || !file_) {
    const std::filesystem::path path = folder_ / (prefix_ + "." + date);
    file_.reset(platform::open_for_append(path));
    open_date_ = date;
    if (!file_) {
      // Logging must never stop the agent: say so once and carry on without a file.
      if (!reported_failure_) std::fprintf(stderr, "cannot open log file %s\n", path.string().c_str());
      reported_failure_ = true;
      return;
    }
  }
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fflush(file_.get());
}

void DailyFileSink::flush() {
  std::lock_guard lock(mutex_);
  if (file_) std::fflush(file_.get());
}

}  // namespace qor::log
