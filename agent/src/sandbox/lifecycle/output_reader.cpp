/*
 * Reads the stream in 8 KiB chunks, feeds each to a splitter and appends every completed line,
 * behind its prefix, to the ring. Stops on a read error or end of stream, or once the splitter
 * fails, then flushes any last line without a line feed.
 */
#include "sandbox/lifecycle/output_reader.h"

#include <array>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "sandbox/lifecycle/output_line_splitter.h"

namespace qor::agent::sandbox {
namespace {

constexpr std::size_t kReadBufferBytes = 8192;

}  // namespace

asio::awaitable<void> copy_output_lines(platform::ProcessOutputStream stream, std::string prefix,
                                        std::shared_ptr<OutputRing> ring) {
  OutputLineSplitter splitter;
  std::array<char, kReadBufferBytes> buffer;
  while (!splitter.failed()) {
    const auto [ec, read] =
        co_await stream.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
    // Bytes returned together with an error are still fed before the loop ends.
    for (std::string& line : splitter.feed(std::string_view(buffer.data(), read))) ring->append(prefix + line);
    if (ec) break;
  }
  // After a UTF-8 failure finish gives nothing, so no further line is appended.
  if (auto last = splitter.finish()) ring->append(prefix + *last);
}

}  // namespace qor::agent::sandbox
