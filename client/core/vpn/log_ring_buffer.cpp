/*
 * Keeps at most capacity lines; a capacity of zero keeps none.
 */
#include "core/vpn/log_ring_buffer.h"

namespace qor::client {

void LogRingBuffer::add(QString line) {
  if (_capacity == 0) return;
  if (_lines.size() >= _capacity) _lines.pop_front();
  _lines.push_back(std::move(line));
}

}  // namespace qor::client
