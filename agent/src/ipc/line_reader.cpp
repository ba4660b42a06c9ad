#include "ipc/line_reader.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>

namespace qor::agent::ipc {

asio::awaitable<std::tuple<std::error_code, std::size_t>> LineReader::read_until_line_feed() {
  co_return co_await asio::async_read_until(stream_, asio::dynamic_buffer(buffer_, max_line_bytes_ + 1), '\n',
                                            asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<LineReader::Event> LineReader::next() {
  while (skipping_) {
    auto [error, length] = co_await read_until_line_feed();
    if (error == asio::error::not_found) {
      buffer_.clear();
      continue;
    }
    if (error == asio::error::eof) co_return EndOfStream{};
    if (error) co_return error;
    buffer_.erase(0, length);
    skipping_ = false;
  }
  if (at_end_) co_return EndOfStream{};

  auto [error, length] = co_await read_until_line_feed();
  if (error == asio::error::not_found) {
    buffer_.clear();
    skipping_ = true;
    co_return TooLong{};
  }
  if (error == asio::error::eof) {
    at_end_ = true;
    if (buffer_.empty()) co_return EndOfStream{};
    co_return Line{std::exchange(buffer_, {})};
  }
  if (error) co_return error;
  Line line{buffer_.substr(0, length - 1)};
  buffer_.erase(0, length);
  co_return line;
}

}  // namespace qor::agent::ipc
