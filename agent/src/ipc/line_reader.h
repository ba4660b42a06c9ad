#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "qor/platform/pipe_endpoint.h"

namespace qor::agent::ipc {

// Splits a stream into lines ended by a line feed, with a cap on a line's length so that one
// client cannot make the agent hold unbounded data. A last line without a line feed counts.
class LineReader {
 public:
  struct Line {
    std::string_view text;  // without the line feed; valid until the next call of next()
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
  // The next whole line already in the buffer, handed out without reading.
  std::optional<Line> buffered_line();

  platform::PipeStream& stream_;
  std::size_t max_line_bytes_;
  std::string buffer_;
  std::size_t handed_out_ = 0;  // bytes of the last line handed out, dropped at the next call
  bool skipping_ = false;
  bool at_end_ = false;
};

}  // namespace qor::agent::ipc
