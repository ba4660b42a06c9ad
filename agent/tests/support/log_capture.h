/*
 * Collects log records in memory for tests. Constructing a LogCapture installs its sink as the log
 * backend with a "debug" filter, and destroying it calls log::shutdown. Each query takes a copy of
 * the records under the sink's lock and searches that copy.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_backend.h"
#include "log/log_sink.h"

namespace qor::testing {

// Installs a sink that keeps every record (all levels) for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() { log::install(*log::LogFilter::parse("debug"), sink_); }
  ~LogCapture() { log::shutdown(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The copy is taken under the sink's lock, so writers on other threads can keep appending while
  // the caller iterates over it.
  std::vector<log::LogRecord> records() const { return sink_->records(); }

  // "LEVEL target: message" per record, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    for (const auto& record : records()) {
      // padded_name keeps levels aligned, which is why a warning line begins with a space, as in "
      // WARN qor_agent::auth: ...".
      lines.push_back(std::string(log::padded_name(record.level)) + " " + record.target + ": " + record.message);
    }
    return lines;
  }

  bool contains(log::Level level, const std::string& target, const std::string& message) const {
    const auto all = records();
    return std::ranges::any_of(all, [&](const log::LogRecord& record) {
      return record.level == level && record.target == target && record.message == message;
    });
  }

  // Matches on the message alone, whatever the record's level or target.
  std::size_t count(const std::string& message) const {
    const auto all = records();
    return static_cast<std::size_t>(
        std::ranges::count_if(all, [&](const log::LogRecord& record) { return record.message == message; }));
  }

 private:
  class Sink final : public log::LogSink {
   public:
    void write(const log::LogRecord& record) override {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    }
    std::vector<log::LogRecord> records() const {
      std::lock_guard lock(mutex_);
      return records_;
    }

   private:
    mutable std::mutex mutex_;
    std::vector<log::LogRecord> records_;
  };

  // Its default member initialiser runs before the constructor body, so install receives a live
  // sink.
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

}  // namespace qor::testing
