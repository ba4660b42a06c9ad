/*
 * Splits streamed bytes into lines at line feeds, keeping the unfinished tail for the next call.
 */
#include "core/vpn/output_line_buffer.h"

namespace qor::client {
namespace {

QString decodeLine(QByteArray line) {
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

}  // namespace

std::vector<QString> OutputLineBuffer::append(const QByteArray& bytes) {
  _partial += bytes;
  std::vector<QString> lines;
  qsizetype start = 0;
  // Example: "a\r\nb" yields ["a"] and keeps "b"; a later "c\n" then yields ["bc"].
  for (qsizetype end = _partial.indexOf('\n'); end >= 0; end = _partial.indexOf('\n', start)) {
    lines.push_back(decodeLine(_partial.mid(start, end - start)));
    start = end + 1;
  }
  _partial.remove(0, start);
  return lines;
}

std::optional<QString> OutputLineBuffer::finish() {
  if (_partial.isEmpty()) return std::nullopt;
  return decodeLine(std::exchange(_partial, QByteArray()));
}

}  // namespace qor::client
