#include "log/daily_file_sink.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "qor/platform/file.h"

namespace qor::log {
namespace {

constexpr std::size_t kDateLength = 10;  // YYYY-MM-DD
// Logging belongs to the service host; its target speaks for the log itself.
constexpr std::string_view kServiceTarget = "qor_agent::service";

bool is_date(std::string_view text) {
  if (text.size() != kDateLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

void DailyFileSink::write(const LogRecord& record) {
  const std::string date = utc_date(record.time);
  const std::string line = format_line(record, false);
  std::lock_guard lock(mutex_);
  if (date != open_date_ || !file_) open_day(date);
  if (file_) append(record.time, line);
}

void DailyFileSink::open_day(const std::string& date) {
  const bool new_day = date != open_date_;
  const std::filesystem::path path = folder_ / (prefix_ + "." + date);
  file_.reset(platform::open_for_append(path));
  open_date_ = date;
  if (!file_) {
    // Logging must never stop the agent: say so once and carry on without a file.
    if (!reported_failure_) std::fprintf(stderr, "cannot open log file %s\n", path.string().c_str());
    reported_failure_ = true;
    return;
  }
  std::error_code ec;
  file_bytes_ = std::filesystem::file_size(path, ec);
  if (ec) file_bytes_ = 0;
  file_full_ = file_bytes_ >= limits_.max_file_bytes;
  if (new_day) remove_old_days();
}

void DailyFileSink::append(std::chrono::system_clock::time_point time, const std::string& line) {
  if (file_full_) return;
  if (file_bytes_ + line.size() <= limits_.max_file_bytes) {
    write_out(line);
    return;
  }
  // The last line of the day's file (beyond its size by this line alone) says why nothing follows.
  write_out(format_line({time, Level::warn, std::string(kServiceTarget),
                         "log file reached " + std::to_string(limits_.max_file_bytes) +
                             " bytes; the rest of this day is not logged"},
                        false));
  file_full_ = true;
}

void DailyFileSink::write_out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fflush(file_.get());
  file_bytes_ += line.size();
}

void DailyFileSink::remove_old_days() const {
  std::vector<std::filesystem::path> days;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix_.size() + 1 + kDateLength && name.starts_with(prefix_ + ".") &&
        is_date(std::string_view(name).substr(prefix_.size() + 1)) && entry.is_regular_file(ec)) {
      days.push_back(entry.path());
    }
  }
  if (days.size() <= limits_.days_kept) return;
  // The dates in the names sort as the days do: the oldest come first.
  std::ranges::sort(days);
  for (std::size_t i = 0; i + limits_.days_kept < days.size(); ++i) std::filesystem::remove(days[i], ec);
}

void DailyFileSink::flush() {
  std::lock_guard lock(mutex_);
  if (file_) std::fflush(file_.get());
}

}  // namespace qor::log
