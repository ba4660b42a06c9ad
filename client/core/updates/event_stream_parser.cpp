/*
 * Splits a server-sent-events byte stream into lines across feed calls, decodes each complete line
 * as UTF-8 and folds event and data lines into frames. Between calls it keeps the unfinished line,
 * whether a carriage return just ended a line, whether an oversized line is being skipped, and the
 * frame being built with its byte count.
 */
#include "core/updates/event_stream_parser.h"

#include <QStringDecoder>

namespace qor::client {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

std::optional<QString> decodeUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

EventStreamParser::Fed EventStreamParser::feed(QByteArrayView bytes) {
  Fed fed;
  std::vector<EventStreamFrame>& frames = fed.frames;
  qsizetype start = 0;
  for (qsizetype at = 0; at < bytes.size(); ++at) {
    const char byte = bytes[at];
    if (byte != kLineFeed && byte != kCarriageReturn) continue;

    const QByteArrayView piece = bytes.sliced(start, at - start);
    start = at + 1;
    // The line feed of a CR LF pair: the carriage return already ended the line.
    if (byte == kLineFeed && _afterCarriageReturn && piece.isEmpty()) {
      _afterCarriageReturn = false;
      continue;
    }
    _afterCarriageReturn = byte == kCarriageReturn;

    if (_skippingLine) {
      _skippingLine = false;
      _partial.clear();
      continue;
    }
    // The limit counts the pending line together with what the frame already holds, so a line that
    // would push the frame past kFrameLimit drops the whole frame; its later lines are still read,
    // and the empty line ends it as usual.
    if (_partial.size() + piece.size() + _frameBytes > kFrameLimit) {
      _dropFrame();
      _partial.clear();
      continue;
    }
    _partial.append(piece);
    // A whole line is decoded at once, so a multi-byte character split across two feed calls is
    // joined before decoding.
    const bool decoded = _line(_partial, frames);
    _partial.clear();
    if (!decoded) {
      fed.failure = QStringLiteral("the stream is not UTF-8");
      return fed;
    }
  }

  const QByteArrayView rest = bytes.sliced(start);
  // Text after a carriage return means the next line feed ends that text: "\rab" then "\n" yields
  // the line "ab" instead of being taken as the second half of a CR LF pair.
  if (!rest.isEmpty()) _afterCarriageReturn = false;
  if (_skippingLine) return fed;
  if (_partial.size() + rest.size() + _frameBytes > kFrameLimit) {
    _dropFrame();
    // The rest of this oversized line, up to its line break, is discarded in later calls.
    _skippingLine = true;
    _partial.clear();
  } else {
    _partial.append(rest);
  }
  return fed;
}

bool EventStreamParser::_line(QByteArrayView bytes, std::vector<EventStreamFrame>& frames) {
  const auto decoded = decodeUtf8(bytes);
  if (!decoded) return false;
  const QString& line = *decoded;

  if (line.isEmpty()) {
    // A frame with an event name but no data emits nothing.
    if (!_frameDropped && !_data.isEmpty()) frames.push_back(EventStreamFrame{_event, _data});
    _resetFrame();
  } else if (line.startsWith(u':')) {
    // A comment.
  } else if (line.startsWith(u"event:")) {
    _event = line.mid(6).trimmed();
    _frameBytes += bytes.size();
  } else if (line.startsWith(u"data:")) {
    if (!_data.isEmpty()) _data += u'\n';
    qsizetype from = 5;
    while (from < line.size() && line[from].isSpace()) ++from;
    _data += QStringView(line).mid(from);
    _frameBytes += bytes.size();
  }
  return true;
}

void EventStreamParser::_dropFrame() {
  _frameDropped = true;
  _event.reset();
  _data.clear();
}

void EventStreamParser::_resetFrame() {
  _event.reset();
  _data.clear();
  _frameBytes = 0;
  _frameDropped = false;
}

}  // namespace qor::client
