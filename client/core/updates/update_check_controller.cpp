/*
 * Discovers newer releases by two paths that both end in _applyManifest: a timed request for the
 * latest manifest, and a server-sent-events stream that is rebuilt with a growing wait after each
 * end. start runs one poll, opens the stream and arms the poll timer. dispose stops both timers,
 * cancels requests through the shared cancellation and drops the stream, after which every entry
 * point returns early. _applyManifest remembers the newest announced version so that a stale
 * answer from either path cannot undo a newer one, and it emits changed only when the published
 * state differs.
 */
#include "core/updates/update_check_controller.h"

#include "core/api/request_url.h"
#include "core/updates/version_order.h"

namespace qor::client {

namespace {

const QString kLatestPath = QStringLiteral("/client/updates/windows/latest");
const QString kStreamPath = QStringLiteral("/client/updates/windows/stream");
const QString kHeartbeatEvent = QStringLiteral("heartbeat");

HttpClient::Options httpOptions(const UpdateCheckController::Options& options) {
  HttpLimits limits;
  limits.connect = options.timing.connectLimit;
  limits.receive = options.timing.receiveLimit;
  return HttpClient::Options{options.origin, limits, options.caFile};
}

}  // namespace

UpdateCheckController::UpdateCheckController(Options options)
    : _options(std::move(options)),
      _http(httpOptions(_options)),
      _backoff(_options.timing.reconnectFirst, _options.timing.reconnectLongest) {
  _pollTimer.setInterval(_options.timing.pollPeriod);
  connect(&_pollTimer, &QTimer::timeout, this, [this] { _pollOnce(); });
  _reconnectTimer.setSingleShot(true);
  // Waits of a few seconds: a coarse timer may fire them early by a twentieth.
  _reconnectTimer.setTimerType(Qt::PreciseTimer);
  connect(&_reconnectTimer, &QTimer::timeout, this, &UpdateCheckController::_connectSse);
}

UpdateCheckController::~UpdateCheckController() { dispose(); }

void UpdateCheckController::start() {
  if (_started || _disposed) return;
  _started = true;
  _pollOnce();
  _connectSse();
  _pollTimer.start();
}

void UpdateCheckController::dispose() {
  if (_disposed) return;
  _disposed = true;
  _pollTimer.stop();
  _reconnectTimer.stop();
  _cancellation->cancel();
  _stream.reset();
}

QCoro::Task<void> UpdateCheckController::_pollOnce() {
  if (_disposed) co_return;
  // The coroutine may outlive the controller. The watch is checked after the await before any
  // member is touched, and _disposed catches a dispose that happened during the request.
  const auto alive = _lifetime.watch();
  HttpRequest request{.path = kLatestPath, .cancellation = _cancellation};
  const auto answer = co_await _http.send(std::move(request));
  if (!alive || _disposed) co_return;
  // Failed, non-200 or empty answers are dropped silently; the next timer tick tries again.
  if (!answer || answer->status != 200 || answer->body.isEmpty()) co_return;
  const auto manifest = answer->json();
  if (manifest && manifest->is_object()) _applyManifest(*manifest);
}

void UpdateCheckController::_connectSse() {
  if (_disposed) return;
  _stream = std::make_unique<UpdateEventStream>(
      _streamNetwork, UpdateEventStream::Options{.url = requestUrl(_options.origin, HttpRequest{.path = kStreamPath}),
                                                 .tls = _http.tls(),
                                                 .connectLimit = _options.timing.connectLimit});
  // A successful open resets the backoff, so the wait after a long-lived stream ends starts short
  // again.
  connect(_stream.get(), &UpdateEventStream::opened, this, [this] { _backoff.reset(); });
  connect(_stream.get(), &UpdateEventStream::frameReceived, this, &UpdateCheckController::_handleFrame);
  connect(_stream.get(), &UpdateEventStream::ended, this, &UpdateCheckController::_onStreamEnded);
}

void UpdateCheckController::_onStreamEnded() {
  // Called by the stream itself: it goes once its signal has returned.
  if (_stream) _stream.release()->deleteLater();
  _scheduleReconnect();
}

void UpdateCheckController::_scheduleReconnect() {
  if (_disposed) return;
  _reconnectTimer.start(_backoff.next());
}

void UpdateCheckController::_handleFrame(const EventStreamFrame& frame) {
  if (_disposed || frame.event == kHeartbeatEvent) return;
  // Without exceptions, bad JSON parses to a discarded value that is_object rejects, so a
  // malformed frame is ignored and the stream stays open.
  const auto manifest = nlohmann::json::parse(frame.data.toStdString(), nullptr, /*allow_exceptions=*/false);
  if (manifest.is_object()) _applyManifest(manifest);
}

void UpdateCheckController::_applyManifest(const nlohmann::json& manifest) {
  if (_disposed) return;
  auto update = LatestUpdate::fromJson(manifest);
  if (!update) return;
  // An older manifest (a late poll, a stale stream) never replaces a newer announcement.
  if (_lastAnnounced && isNewerVersion(*_lastAnnounced, update->version)) return;

  // A manifest that is not newer than currentVersion leaves next empty and so clears a published
  // update. For example, with current 1.4.0 and manifest 1.4.0 the state becomes none.
  std::optional<UpdateAvailable> next;
  if (isNewerVersion(update->version, _options.currentVersion)) {
    _lastAnnounced = update->version;
    next = UpdateAvailable{std::move(*update)};
  }
  // Equal states send no signal, so the same release announced by both the poll and the stream
  // notifies listeners once.
  if (next == _state) return;
  _state = std::move(next);
  Q_EMIT changed();
}

}  // namespace qor::client
