#include "core/updates/update_event_stream.h"

#include <QNetworkRequest>
#include <QPointer>

namespace qor::client {

namespace {

// Read as it comes: what waits unread in the reply is bounded, the rest waits in the socket.
constexpr qint64 kReadBuffer = 64 * 1024;

}  // namespace

UpdateEventStream::UpdateEventStream(QNetworkAccessManager& network, Options options) {
  QNetworkRequest request(options.url);
  request.setSslConfiguration(options.tls);
  request.setRawHeader("Accept", "text/event-stream");
  request.setRawHeader("Cache-Control", "no-cache");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  _reply.reset(network.get(request));
  _reply->setReadBufferSize(kReadBuffer);

  // The limit covers reaching the server: it ends with the handshake or the first answer.
  _connectDeadline.setSingleShot(true);
  connect(&_connectDeadline, &QTimer::timeout, this, &UpdateEventStream::_end);
  connect(_reply.get(), &QNetworkReply::encrypted, &_connectDeadline, &QTimer::stop);
  connect(_reply.get(), &QNetworkReply::metaDataChanged, this, &UpdateEventStream::_onHeaders);
  connect(_reply.get(), &QNetworkReply::readyRead, this, &UpdateEventStream::_onData);
  connect(_reply.get(), &QNetworkReply::finished, this, [this] {
    // What arrived last may still wait unread.
    const QPointer<UpdateEventStream> self(this);
    if (_reply->bytesAvailable() > 0) _onData();
    if (self) _endSoon();
  });
  _connectDeadline.start(options.connectLimit);
}

UpdateEventStream::~UpdateEventStream() {
  _ending = true;
  _ended = true;
  if (_reply) {
    _reply->disconnect(this);
    _reply->abort();
  }
}

void UpdateEventStream::_onHeaders() {
  if (_opened || _ending) return;
  _connectDeadline.stop();
  const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  const int code = status.toInt();
  if (code < 200 || code >= 300) {
    _endSoon();
    return;
  }
  _opened = true;
  Q_EMIT opened();
}

void UpdateEventStream::_onData() {
  if (_ending) return;
  if (!_opened) _onHeaders();
  if (!_opened || _ending) return;
  const auto fed = _parser.feed(_reply->readAll());
  const QPointer<UpdateEventStream> self(this);
  for (const auto& frame : fed.frames) {
    Q_EMIT frameReceived(frame);
    // A receiver may have destroyed the stream meanwhile.
    if (!self || _ending) return;
  }
  if (fed.failure) _endSoon();
}

void UpdateEventStream::_endSoon() {
  if (_ending) return;
  _ending = true;
  _connectDeadline.stop();
  // Aborting a reply inside its own signals confuses the network thread (it may even send the
  // request again): the stream ends from the event loop, and reads nothing more meanwhile.
  QMetaObject::invokeMethod(this, &UpdateEventStream::_end, Qt::QueuedConnection);
}

void UpdateEventStream::_end() {
  if (_ended) return;
  _ending = true;
  _ended = true;
  _connectDeadline.stop();
  _reply->disconnect(this);
  _reply->abort();
  Q_EMIT ended();
}

}  // namespace qor::client
