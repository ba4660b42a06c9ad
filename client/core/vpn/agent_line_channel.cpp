/*
 * Frames line-feed-terminated lines over a pipe connection. Outgoing bytes gather in `_outgoing`,
 * and `_outgoingSent` marks how far they have been written. A line begun by the non-waiting
 * `startLine` is therefore finished by `flush` or by the next `writeLine`. `readLine` collects
 * chunks until the first line feed or the end of the stream.
 */
#include "core/vpn/agent_line_channel.h"

#include <array>

#include "qor/text.h"

namespace qor::client {

std::expected<void, QString> AgentLineChannel::writeLine(std::string_view line) {
  (_outgoing += line) += '\n';
  return _writeOutgoing(Waiting::allowed);
}

std::expected<void, QString> AgentLineChannel::startLine(std::string_view line) {
  (_outgoing += line) += '\n';
  return _writeOutgoing(Waiting::refused);
}

std::expected<void, QString> AgentLineChannel::flush() { return _writeOutgoing(Waiting::allowed); }

std::expected<void, QString> AgentLineChannel::_writeOutgoing(Waiting waiting) {
  while (_outgoingSent < _outgoing.size()) {
    const std::string_view rest = std::string_view(_outgoing).substr(_outgoingSent);
    const auto written = waiting == Waiting::allowed ? _connection.write_some(rest)
                                                     : _connection.write_some_without_waiting(rest);
    if (!written) {
      return std::unexpected(
          QStringLiteral("WriteFile failed at offset=%1, err=%2").arg(_outgoingSent).arg(written.error()));
    }
    // Without waiting, zero bytes means the pipe takes no more for now: the rest stays queued and
    // the call succeeds; when waiting, zero is treated as an error.
    if (*written == 0) {
      if (waiting == Waiting::refused) return {};
      return std::unexpected(QStringLiteral("WriteFile wrote 0 bytes (broken pipe?)"));
    }
    _outgoingSent += *written;
  }
  // The buffer resets only after everything has been written, so a partial write keeps its offset.
  _outgoing.clear();
  _outgoingSent = 0;
  return {};
}

std::expected<std::string, QString> AgentLineChannel::readLine() {
  std::string line;
  std::array<char, kReadChunk> chunk{};
  for (;;) {
    const auto got = _connection.read_some(chunk);
    if (!got) return std::unexpected(QStringLiteral("ReadFile failed, err=%1").arg(got.error()));
    // The end of the stream ends the line, so a reply without a line feed is still returned.
    if (*got == 0) break;
    const std::string_view piece(chunk.data(), *got);
    const auto end = piece.find('\n');
    line.append(piece.substr(0, end));
    // The limit is checked before the line-feed test, so even a terminated line over the limit is
    // refused.
    if (line.size() > kMaxLineBytes) {
      return std::unexpected(QStringLiteral("reply line longer than %1 bytes").arg(kMaxLineBytes));
    }
    if (end != std::string_view::npos) break;
  }
  if (!is_valid_utf8(line)) return std::unexpected(QStringLiteral("reply is not valid UTF-8"));
  return line;
}

}  // namespace qor::client
