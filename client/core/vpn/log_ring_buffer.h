#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <deque>

namespace qor::client {

// The most recent output lines of the directly launched sing-box, oldest first.
class LogRingBuffer {
 public:
  explicit LogRingBuffer(std::size_t capacity) : _capacity(capacity) {}

  // Appends; once full, the oldest line makes room.
  void add(QString line);

  std::size_t capacity() const { return _capacity; }
  const std::deque<QString>& lines() const { return _lines; }

 private:
  std::size_t _capacity;
  std::deque<QString> _lines;
};

}  // namespace qor::client
