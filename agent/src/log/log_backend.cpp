/*
 * Keeps the process-wide filter and sink in one function-local static guarded by a shared mutex.
 * install and shutdown take the mutex exclusively, while enabled and write share it. write copies
 * the sink pointer and calls it after unlocking, so a concurrent shutdown cannot destroy the sink
 * during a write.
 */
#include "log/log_backend.h"

#include <optional>
#include <mutex>
#include <shared_mutex>

#include "log/log.h"

namespace qor::log {
namespace {

struct Backend {
  std::shared_mutex mutex;
  std::optional<LogFilter> filter;
  std::shared_ptr<LogSink> sink;
};

Backend& backend() {
  static Backend instance;
  return instance;
}

}  // namespace

void install(LogFilter filter, std::shared_ptr<LogSink> sink) {
  Backend& b = backend();
  std::unique_lock lock(b.mutex);
  b.filter = std::move(filter);
  b.sink = std::move(sink);
}

void shutdown() {
  Backend& b = backend();
  std::shared_ptr<LogSink> sink;
  {
    std::unique_lock lock(b.mutex);
    sink = std::move(b.sink);
    b.filter.reset();
  }
  // The flush happens outside the lock, so a slow flush does not block loggers.
  if (sink) sink->flush();
}

bool enabled(Level level, std::string_view target) {
  Backend& b = backend();
  std::shared_lock lock(b.mutex);
  return b.sink && b.filter && b.filter->passes(level, target);
}

void write(Level level, std::string_view target, std::string message) {
  Backend& b = backend();
  std::shared_ptr<LogSink> sink;
  {
    std::shared_lock lock(b.mutex);
    sink = b.sink;
  }
  if (!sink) return;
  sink->write(LogRecord{std::chrono::system_clock::now(), level, std::string(target), std::move(message)});
}

}  // namespace qor::log
