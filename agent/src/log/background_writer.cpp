/*
 * Hands records from the callers' threads to one writer thread through a bounded queue guarded by
 * one mutex. write either appends a record or counts a drop. run swaps out the whole queue and
 * writes the batch with the lock released. flush waits until the queue is empty and no batch is in
 * flight. The destructor sets stopping_, and run keeps draining until the queue is empty.
 */
#include "log/background_writer.h"

namespace qor::log {

BackgroundWriter::BackgroundWriter(std::shared_ptr<LogSink> target, std::size_t capacity)
    : target_(std::move(target)), capacity_(capacity), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_writer_.notify_one();
  thread_.join();
  target_->flush();
}

void BackgroundWriter::write(const LogRecord& record) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= capacity_) {
      ++dropped_;
      return;
    }
    queue_.push_back(record);
  }
  wake_writer_.notify_one();
}

void BackgroundWriter::flush() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return queue_.empty() && in_flight_ == 0; });
  lock.unlock();
  target_->flush();
}

std::size_t BackgroundWriter::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_writer_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty() && stopping_) return;
    std::deque<LogRecord> batch;
    batch.swap(queue_);
    // This is set before unlocking, so flush cannot see an empty queue while this batch is still
    // unwritten.
    in_flight_ = batch.size();
    lock.unlock();
    for (const LogRecord& record : batch) target_->write(record);
    lock.lock();
    in_flight_ = 0;
    drained_.notify_all();
  }
}

}  // namespace qor::log
