#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "log/log_sink.h"

namespace qor::log {

// Moves writing off the callers' threads. The queue is bounded: while it is full, new records are
// dropped rather than making the agent wait for the disk.
class BackgroundWriter final : public LogSink {
 public:
  static constexpr std::size_t kDefaultCapacity = 128'000;

  explicit BackgroundWriter(std::shared_ptr<LogSink> target, std::size_t capacity = kDefaultCapacity);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Writes out every pending record, then stops the writer thread.
  ~BackgroundWriter() override;

  void write(const LogRecord& record) override;
  // Returns once every record queued so far has been written.
  void flush() override;

  std::size_t dropped() const;

 private:
  void run();

  std::shared_ptr<LogSink> target_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_writer_;
  std::condition_variable drained_;
  std::deque<LogRecord> queue_;
  std::size_t in_flight_ = 0;
  std::size_t dropped_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qor::log
