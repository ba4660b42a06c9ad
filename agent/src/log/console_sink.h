#pragma once

#include <cstdio>
#include <mutex>

#include "log/log_sink.h"

namespace qor::log {

// Writes every line straight to a stream (standard output in foreground mode).
class ConsoleSink final : public LogSink {
 public:
  ConsoleSink(std::FILE* stream, bool colour) : stream_(stream), colour_(colour) {}

  // Colours unless NO_COLOR is set to a non-empty value.
  static bool colour_wanted();

  void write(const LogRecord& record) override;

 private:
  std::mutex mutex_;
  std::FILE* stream_;
  bool colour_;
};

}  // namespace qor::log
