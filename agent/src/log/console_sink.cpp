/*
 * Formats each record before taking the lock, then writes and flushes it under the mutex, so lines
 * from different threads do not interleave.
 */
#include "log/console_sink.h"

#include <cstdlib>

namespace qor::log {

bool ConsoleSink::colour_wanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

void ConsoleSink::write(const LogRecord& record) {
  const std::string line = format_line(record, colour_);
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

}  // namespace qor::log
