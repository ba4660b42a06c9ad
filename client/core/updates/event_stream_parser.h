#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace qor::client {

// One server-sent event: its "event:" name (none when the frame named none) and its data lines
// joined with line feeds.
struct EventStreamFrame {
  std::optional<QString> event{};
  QString data{};

  bool operator==(const EventStreamFrame&) const = default;
};

// Cuts a server-sent-events body into frames as its bytes arrive. Lines end at a line feed, a
// carriage return, or both; an empty line ends a frame with data. Comments (":") and fields
// other than "event" and "data" are skipped.
//
// What a frame may hold is capped: a line or frame larger than kFrameLimit is dropped up to the
// empty line that ends it, and the stream goes on. Bytes that are not UTF-8 are a failure.
class EventStreamParser {
 public:
  static constexpr qsizetype kFrameLimit = 1024 * 1024;

  // What a piece of the body gave: the frames it completed, in order, and a failure that ends the
  // stream (bytes after the failure are not read).
  struct Fed {
    std::vector<EventStreamFrame> frames;
    std::optional<QString> failure;
  };

  Fed feed(QByteArrayView bytes);

 private:
  // One complete line (without its line break); false when it is not UTF-8.
  bool _line(QByteArrayView line, std::vector<EventStreamFrame>& frames);
  void _dropFrame();
  void _resetFrame();

  // The unfinished line so far.
  QByteArray _partial;
  // The last byte was a carriage return: a line feed right after it ends no further line.
  bool _afterCarriageReturn = false;
  // The unfinished line outgrew the limit: its bytes are discarded up to its end.
  bool _skippingLine = false;

  std::optional<QString> _event;
  QString _data;
  // Bytes of the event and data lines the current frame holds.
  qsizetype _frameBytes = 0;
  // Part of the current frame was too large: the frame is discarded when it ends.
  bool _frameDropped = false;
};

}  // namespace qor::client
