#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>

#include "core/updates/event_stream_parser.h"

namespace qor::client {

// One connection to a server-sent-events endpoint: GET with "Accept: text/event-stream", its body
// read as it arrives and cut into frames. Reaching the server has a time limit; the stream
// itself has none. Emits `opened` once a 2xx answer's headers are in, then each frame, then
// `ended` exactly once: when the server closes the stream or anything fails. Destroying it
// aborts the connection without `ended`.
class UpdateEventStream : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QUrl url;
    QSslConfiguration tls;
    std::chrono::milliseconds connectLimit{std::chrono::seconds(5)};
  };

  UpdateEventStream(QNetworkAccessManager& network, Options options);
  ~UpdateEventStream() override;

 Q_SIGNALS:
  void opened();
  void frameReceived(const qor::client::EventStreamFrame& frame);
  void ended();

 private:
  void _onHeaders();
  void _onData();
  void _endSoon();
  void _end();

  std::unique_ptr<QNetworkReply> _reply;
  QTimer _connectDeadline;
  EventStreamParser _parser;
  bool _opened = false;
  // Nothing more is read: the end is on its way.
  bool _ending = false;
  bool _ended = false;
};

}  // namespace qor::client
