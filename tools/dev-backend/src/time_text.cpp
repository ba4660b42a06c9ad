/*
 * Converts between time points and UTC text. iso8601 and http_date format the fields from
 * gmtime_r. parse_iso8601 accepts only a fixed-position ISO 8601 stamp in UTC and turns its fields
 * back into a time point with timegm.
 */
#include "time_text.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace qor::dev_backend {

namespace {

std::tm utc_parts(TimePoint time) {
  const std::time_t seconds = Clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // An empty field is not a number, so it returns false.
  return !text.empty();
}

// Relies on all_digits having checked the range already: "0042" read at 0 with length 4 gives 42.
int number_at(std::string_view text, std::size_t pos, std::size_t len) {
  int value = 0;
  for (std::size_t i = pos; i < pos + len; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

std::string iso8601(TimePoint time) {
  const std::tm parts = utc_parts(time);
  std::array<char, 80> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  // to_time_t yields whole seconds, so any fraction is dropped from the text.
  return text.data();
}

std::optional<TimePoint> parse_iso8601(std::string_view text) {
  // Fixed positions: YYYY-MM-DDTHH:MM:SS
  if (text.size() < 20) return std::nullopt;
  // At least 20 characters are needed: 19 for the stamp and one or more for the zone.
  const std::string_view stamp = text.substr(0, 19);
  for (const std::size_t dash : {4U, 7U}) {
    if (stamp[dash] != '-') return std::nullopt;
  }
  if ((stamp[10] != 'T' && stamp[10] != 't') || stamp[13] != ':' || stamp[16] != ':') return std::nullopt;
  for (const auto& [pos, len] : {std::pair{0U, 4U}, {5U, 2U}, {8U, 2U}, {11U, 2U}, {14U, 2U}, {17U, 2U}}) {
    if (!all_digits(stamp.substr(pos, len))) return std::nullopt;
  }
  std::string_view rest = text.substr(19);
  // A fraction needs at least one digit after the dot. The digits are checked but ignored, so .5
  // and .999 give the same second.
  if (!rest.empty() && rest.front() == '.') {
    std::size_t digits = 1;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 1) return std::nullopt;
    rest.remove_prefix(digits);
  }
  // Only UTC is accepted, written as Z, z or +00:00. Any other offset, or no zone, fails.
  if (rest != "Z" && rest != "z" && rest != "+00:00") return std::nullopt;

  std::tm parts{};
  parts.tm_year = number_at(stamp, 0, 4) - 1900;
  parts.tm_mon = number_at(stamp, 5, 2) - 1;
  parts.tm_mday = number_at(stamp, 8, 2);
  parts.tm_hour = number_at(stamp, 11, 2);
  parts.tm_min = number_at(stamp, 14, 2);
  parts.tm_sec = number_at(stamp, 17, 2);
  // The ranges are checked loosely: day 31 is allowed in every month and second 60 is allowed for
  // a leap second. timegm normalizes the result, so February 31 becomes a day in March.
  if (parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 60) {
    return std::nullopt;
  }
  return Clock::from_time_t(timegm(&parts));
}

std::string http_date(TimePoint time) {
  // Names are spelled out here so the process locale can never change them.
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm parts = utc_parts(time);
  std::array<char, 80> text{};
  // at() guards both table lookups; gmtime_r gives tm_wday in 0 to 6 and tm_mon in 0 to 11.
  std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays.at(static_cast<std::size_t>(parts.tm_wday)), parts.tm_mday,
                kMonths.at(static_cast<std::size_t>(parts.tm_mon)), parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text.data();
}

}  // namespace qor::dev_backend
