#pragma once

#include "log/log_record.h"

namespace qor::log {

// Where finished log records go. Implementations are safe to call from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
  // Writes out anything held back; called when the program ends.
  virtual void flush() {}
};

}  // namespace qor::log
