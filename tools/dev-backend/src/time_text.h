#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qor::dev_backend {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// "2025-03-01T12:00:00Z": the form every timestamp of the API uses.
std::string iso8601(TimePoint time);

// Accepts "YYYY-MM-DDTHH:MM:SS" with optional fraction, followed by "Z" or "+00:00".
std::optional<TimePoint> parse_iso8601(std::string_view text);

// The fixed-length HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(TimePoint time);

}  // namespace qor::dev_backend
