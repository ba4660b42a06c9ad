#pragma once

#include <QString>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "qor/platform/pipe_connection.h"

namespace qor::client {

// Line framing over an open agent pipe, with blocking calls. Failures are the texts the agent
// client reports.
class AgentLineChannel {
 public:
  // A reply line longer than this is refused: a peer that never ends its line cannot exhaust memory.
  static constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
  static constexpr std::size_t kReadChunk = 4096;

  explicit AgentLineChannel(platform::PipeConnection connection) : _connection(std::move(connection)) {}

  // Writes `line` and a line feed (after what `startLine` left), waiting as long as it takes.
  std::expected<void, QString> writeLine(std::string_view line);
  // Writes as much of `line` and a line feed as the pipe takes at once, never waiting; `flush`
  // or the next `writeLine` writes the rest.
  std::expected<void, QString> startLine(std::string_view line);
  // Writes what `startLine` left, waiting as long as it takes.
  std::expected<void, QString> flush();
  // The next line, without its line feed. Bytes after the line feed in the same chunk are dropped
  // (one reply per exchange); a reply without one is read until the agent closes the pipe.
  std::expected<std::string, QString> readLine();

 private:
  enum class Waiting { allowed, refused };
  std::expected<void, QString> _writeOutgoing(Waiting waiting);

  platform::PipeConnection _connection;
  // The bytes of started lines not written yet, from `_outgoingSent` on.
  std::string _outgoing;
  std::size_t _outgoingSent = 0;
};

}  // namespace qor::client
