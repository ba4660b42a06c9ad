#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <string>
#include <system_error>
#include <variant>

#include "qor/platform/pipe_endpoint.h"

namespace qor::agent::ipc {

// Splits a stream into lines ended by a line feed, with a cap on a line's length so that one
// client cannot make the agent hold unbounded data. A last line without a line feed counts.
class LineReader {
 public:
  struct Line {
    std::string text;  // without the line feed
  };
  struct EndOfStream {};
  // The line was longer than the cap; its bytes are skipped up to the next line feed.
  struct TooLong {};
  using Event = std::variant<Line, EndOfStream, TooLong, std::error_code>;

  LineReader(platform::PipeStream& stream, std::size_t max_line_bytes)
      : stream_(stream), max_line_bytes_(max_line_bytes) {}

  asio::awaitable<Event> next();

 private:
  // Reads up to a line feed; the buffer never grows past the cap plus the line feed.
  asio::awaitable<std::tuple<std::error_code, std::size_t>> read_until_line_feed();

  platform::PipeStream& stream_;
  std::size_t max_line_bytes_;
  std::string buffer_;
  bool skipping_ = false;
  bool at_end_ = false;
};

}  // namespace qor::agent::ipc
