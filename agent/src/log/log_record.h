#pragma once

#include <chrono>
#include <string>

#include "log/log_level.h"

namespace qor::log {

struct LogRecord {
  std::chrono::system_clock::time_point time;
  Level level = Level::info;
  std::string target;
  std::string message;
};

// "2026-12-16T10:11:54.123456Z  INFO qor_agent::ipc: message\n"; with colour, the level and the
// time stamp carry terminal colour codes.
std::string format_line(const LogRecord& record, bool colour);

// The record's UTC calendar day as YYYY-MM-DD.
std::string utc_date(std::chrono::system_clock::time_point time);

}  // namespace qor::log
