/*
 * Turns a record into one text line. The UTC date and time come from the system clock through
 * std::chrono calendar types and are printed with microseconds and a Z suffix. The padded level,
 * the target and the message follow, with terminal escape codes when colour is on. utc_date uses
 * the same calendar split, and the daily file sink uses it to name each day's file.
 */
#include "log/log_record.h"

#include <fmt/format.h>

#include <ctime>

namespace qor::log {
namespace {

// The civil UTC fields, from the clock alone (no C library call, the same on every system).
std::tm utc_calendar(std::chrono::system_clock::time_point time) {
  // Flooring to days and subtracting leaves the time within the day. Flooring, unlike truncating,
  // keeps times before the epoch on the right day with a non-negative remainder.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{std::chrono::floor<std::chrono::seconds>(time - day)};
  std::tm calendar{};
  calendar.tm_year = static_cast<int>(date.year()) - 1900;
  calendar.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  calendar.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  calendar.tm_hour = static_cast<int>(clock.hours().count());
  calendar.tm_min = static_cast<int>(clock.minutes().count());
  calendar.tm_sec = static_cast<int>(clock.seconds().count());
  return calendar;
}

std::string_view colour_of(Level level) {
  switch (level) {
    case Level::error: return "\x1b[31m";
    case Level::warn: return "\x1b[33m";
    case Level::info: return "\x1b[32m";
    case Level::debug: return "\x1b[34m";
    default: return "\x1b[35m";
  }
}

}  // namespace

std::string format_line(const LogRecord& record, bool colour) {
  const std::tm calendar = utc_calendar(record.time);
  // The sub-second part is the microsecond count modulo one million. For example,
  // 1'700'000'000'123'456 microseconds gives 123456, printed as .123456.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(record.time.time_since_epoch()).count() %
                      1'000'000;
  const std::string stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", calendar.tm_year + 1900,
                                        calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min,
                                        calendar.tm_sec, micros);
  if (!colour) return fmt::format("{} {} {}: {}\n", stamp, padded_name(record.level), record.target, record.message);
  return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", stamp, colour_of(record.level),
                     padded_name(record.level), record.target, record.message);
}

std::string utc_date(std::chrono::system_clock::time_point time) {
  const std::tm calendar = utc_calendar(time);
  return fmt::format("{:04}-{:02}-{:02}", calendar.tm_year + 1900, calendar.tm_mon + 1, calendar.tm_mday);
}

}  // namespace qor::log
