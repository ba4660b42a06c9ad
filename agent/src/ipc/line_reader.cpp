/*
 * Hands out lines from a pipe stream, one per next() call, keeping unread bytes in a buffer. A
 * line is erased only at the following call, so its view stays valid until then.
 */
#include "ipc/line_reader.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>

namespace qor::agent::ipc {

// A plain function, not a coroutine: the caller awaits the read itself, one frame fewer.
asio::awaitable<std::tuple<std::error_code, std::size_t>> LineReader::read_until_line_feed() {
  // The buffer cap of max_line_bytes_ + 1 leaves room for the line feed; a longer line ends the
  // read with not_found.
  return asio::async_read_until(stream_, asio::dynamic_buffer(buffer_, max_line_bytes_ + 1), '\n',
                                asio::experimental::as_tuple(asio::use_awaitable));
}

std::optional<LineReader::Line> LineReader::buffered_line() {
  const std::size_t line_feed = buffer_.find('\n');
  if (line_feed == std::string::npos) return std::nullopt;
  handed_out_ = line_feed + 1;
  return Line{std::string_view(buffer_).substr(0, line_feed)};
}

asio::awaitable<LineReader::Event> LineReader::next() {
  // Drops the line handed out last time, and resets the count so it is erased only once.
  buffer_.erase(0, std::exchange(handed_out_, 0));
  while (skipping_) {
    auto [error, length] = co_await read_until_line_feed();
    if (error == asio::error::not_found) {
      buffer_.clear();
      continue;
    }
    if (error == asio::error::eof) co_return EndOfStream{};
    if (error) co_return error;
    // Erases the tail of the overlong line, up to and including its line feed.
    buffer_.erase(0, length);
    skipping_ = false;
  }
  if (at_end_) co_return EndOfStream{};

  // Lines that came in one burst are handed out without another trip through the reactor.
  if (auto line = buffered_line()) co_return *line;
  auto [error, length] = co_await read_until_line_feed();
  if (error == asio::error::not_found) {
    buffer_.clear();
    skipping_ = true;
    co_return TooLong{};
  }
  if (error == asio::error::eof) {
    // Bytes left without a line feed count as a final line; at_end_ makes the next call report
    // EndOfStream.
    at_end_ = true;
    if (buffer_.empty()) co_return EndOfStream{};
    handed_out_ = buffer_.size();
    co_return Line{buffer_};
  }
  if (error) co_return error;
  co_return *buffered_line();
}

}  // namespace qor::agent::ipc
