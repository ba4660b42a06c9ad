/*
 * Runs one HTTP exchange for HttpClient. send() passes the request through each interceptor's
 * onRequest, then _exchange() builds a QNetworkRequest with the lazily built TLS settings and JSON
 * headers, and a ReplyDeadline aborts the reply when the limit of its current phase runs out. The
 * outcome becomes one of four things: a 2xx response, a badResponse failure carrying the answer, a
 * timeout failure named after the phase that expired, or a network failure mapped from Qt's error
 * code. Responses then pass through every onResponse hook, and failures pass through onError hooks
 * until one returns a replacement.
 */
#include "core/api/http_client.h"

#include "core/api/http_cancellation.h"
#include "core/api/request_url.h"

#include <QNetworkReply>
#include <QSslCertificate>
#include <QTimer>
#include <QCoroSignal>
#include <memory>

namespace qor::client {

namespace {

// Which limit applies to the exchange right now; the one that ran out names the failure.
enum class ExchangePhase { connecting, sending, receiving };

// Maps the phase that was active when the timer fired to its failure kind; the trailing return
// only covers a value outside the enum.
HttpFailureKind timeoutKind(ExchangePhase phase) {
  switch (phase) {
    case ExchangePhase::connecting: return HttpFailureKind::connectionTimeout;
    case ExchangePhase::sending: return HttpFailureKind::sendTimeout;
    case ExchangePhase::receiving: return HttpFailureKind::receiveTimeout;
  }
  return HttpFailureKind::unknown;
}

// Qt's own TimeoutError counts as a connect timeout. Refused, closed, unreachable and proxy errors
// all become connectionError, and any other code falls to unknown.
HttpFailureKind networkFailureKind(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::SslHandshakeFailedError: return HttpFailureKind::badCertificate;
    case QNetworkReply::OperationCanceledError: return HttpFailureKind::cancel;
    case QNetworkReply::TimeoutError: return HttpFailureKind::connectionTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return HttpFailureKind::connectionError;
    default: return HttpFailureKind::unknown;
  }
}

// Watches one reply and aborts it when the limit of its current phase runs out.
class ReplyDeadline {
 public:
  // One single-shot timer serves every phase, and each transition restarts it with that phase's
  // limit. On expiry the current phase is recorded before the abort, so _exchange can report which
  // limit ran out instead of the cancel error the abort itself produces.
  ReplyDeadline(QNetworkReply* reply, const HttpLimits& limits, bool hasBody) : _limits(limits) {
    _timer.setSingleShot(true);
    // The reply is the connection context, so this handler goes away with the reply.
    QObject::connect(&_timer, &QTimer::timeout, reply, [this, reply] {
      _expired = timeoutKind(_phase);
      reply->abort();
    });
    // A request without a body is sent with its headers, right after the handshake.
    QObject::connect(reply, &QNetworkReply::encrypted, reply,
                     [this, hasBody] { _enter(hasBody ? ExchangePhase::sending : ExchangePhase::receiving); });
    // The upload counts as complete only once sent reaches a positive total: 512 of 512 bytes
    // moves to receiving, while 200 of 512 stays in sending.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [this](qint64 sent, qint64 total) {
      _enter(total > 0 && sent >= total ? ExchangePhase::receiving : ExchangePhase::sending);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] { _enter(ExchangePhase::receiving); });
    // The receive limit is for silence: every arriving piece restarts it.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { _enter(ExchangePhase::receiving); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { _enter(ExchangePhase::receiving); });
    // A reused connection is already open: the exchange starts as sent (or sending its body).
    // Only a new connection announces itself, and then the connect limit applies first.
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [this] {
      // Sets the phase directly rather than through _enter. Connecting ranks lowest, and _enter
      // would refuse to move back to it after the constructor has already entered sending or
      // receiving.
      _phase = ExchangePhase::connecting;
      _timer.start(_limits.connect);
    });
    // Starts the clock at once; if a new connection opens, socketStartedConnecting later replaces
    // this with the connect limit.
    _enter(hasBody ? ExchangePhase::sending : ExchangePhase::receiving);
  }

  std::optional<HttpFailureKind> expired() const { return _expired; }
  void stop() { _timer.stop(); }

 private:
  // Phases only move forward: once started, an earlier phase is ignored. Re-entering the same
  // phase restarts the timer, which is how each arriving piece resets the receive limit.
  void _enter(ExchangePhase phase) {
    if (_started && phase < _phase) return;
    _started = true;
    _phase = phase;
    _timer.start(phase == ExchangePhase::sending ? _limits.send : _limits.receive);
  }

  HttpLimits _limits;
  QTimer _timer;
  ExchangePhase _phase = ExchangePhase::connecting;
  bool _started = false;
  std::optional<HttpFailureKind> _expired;
};

}  // namespace

// Redirects are not followed, so a 3xx answer reaches _exchange as a non-2xx status and fails as
// badResponse.
HttpClient::HttpClient(Options options) : _options(std::move(options)) {
  _network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// When caFile is set, its certificates replace the default CA list rather than extending it. The
// result is cached in the mutable _tls, so later calls reuse it.
const QSslConfiguration& HttpClient::tls() const {
  if (!_tls) {
    _tls = QSslConfiguration::defaultConfiguration();
    if (!_options.caFile.isEmpty()) _tls->setCaCertificates(QSslCertificate::fromPath(_options.caFile));
  }
  return *_tls;
}

// Each onRequest sees the previous hook's output. The request later handed to onResponse and
// stored in a failure is the one after all hooks, not the caller's original.
QCoro::Task<HttpResult> HttpClient::send(HttpRequest request) {
  for (auto* interceptor : _interceptors) request = co_await interceptor->onRequest(std::move(request));

  auto result = co_await _exchange(request);
  if (result) {
    auto response = std::move(*result);
    for (auto* interceptor : _interceptors) response = co_await interceptor->onResponse(std::move(response), request);
    co_return response;
  }
  auto failure = std::move(result.error());
  // The failure is moved into each hook and taken back from its error, so later hooks see any
  // change an earlier one made. The first hook that returns a response ends the chain, and that
  // response goes to the caller without running any onResponse hook.
  for (auto* interceptor : _interceptors) {
    auto handled = co_await interceptor->onError(std::move(failure));
    if (handled) co_return handled;
    failure = std::move(handled.error());
  }
  co_return std::unexpected(std::move(failure));
}

QNetworkRequest HttpClient::_networkRequest(const HttpRequest& request) const {
  // The fixed JSON headers are set first, so a header of the same name in request.headers replaces
  // them.
  QNetworkRequest networkRequest(requestUrl(_options.origin, request));
  networkRequest.setSslConfiguration(tls());
  networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  networkRequest.setRawHeader("Accept", "application/json");
  for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
  return networkRequest;
}

QCoro::Task<HttpResult> HttpClient::_exchange(const HttpRequest& request) {
  // A copy of the client's limits, so a per-request receiveLimit changes only this exchange.
  auto limits = _options.limits;
  if (request.receiveLimit) limits.receive = *request.receiveLimit;

  // The unique_ptr deletes the reply when the coroutine ends, on every return path.
  std::unique_ptr<QNetworkReply> reply(
      _network.sendCustomRequest(_networkRequest(request), request.method, request.body.value_or(QByteArray())));
  // Created right after the send and before any await, so a phase timer is running from the start.
  ReplyDeadline deadline(reply.get(), limits, request.body.has_value());
  if (const auto& cancellation = request.cancellation) {
    QObject::connect(cancellation.get(), &HttpCancellation::cancelled, reply.get(), &QNetworkReply::abort);
    // A cancellation that happened before the connect would never emit again, so it is checked
    // once here.
    if (cancellation->isCancelled()) reply->abort();
  }
  // A reply aborted above may already be finished, and awaiting its finished signal then would
  // never resume.
  if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
  deadline.stop();
  // An aborted exchange closes its connection; Qt's connection cache keeps what each replacement
  // connection's handshake left behind (about 12 KiB) until it is flushed. Exchanges in flight
  // are not affected by the flush.
  if (deadline.expired() || (request.cancellation && request.cancellation->isCancelled())) {
    _network.clearConnectionCache();
  }

  std::optional<HttpResponse> response;
  // Any HTTP status, error ones included, yields a response, so failures can carry the server's
  // answer; there is none only when no status arrived.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid()) {
    response = HttpResponse{status.toInt(), reply->rawHeaderPairs(), reply->readAll()};
  }
  // A timeout takes precedence over both the status and Qt's error, because the abort would
  // otherwise surface as cancel.
  if (const auto expired = deadline.expired()) {
    co_return std::unexpected(HttpFailure{*expired, request, std::move(response), QString()});
  }
  // For example, 204 succeeds, while 301 or 404 fail as badResponse with their body kept.
  if (response && response->status >= 200 && response->status < 300) co_return std::move(*response);
  if (response) {
    co_return std::unexpected(
        HttpFailure{HttpFailureKind::badResponse, request, std::move(response), QString()});
  }
  // No status arrived at all, so the kind comes from Qt's network error, and its text is kept for
  // the log.
  co_return std::unexpected(
      HttpFailure{networkFailureKind(reply->error()), request, std::nullopt, reply->errorString()});
}

}  // namespace qor::client
