#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QCoroTask>
#include <memory>
#include <optional>

#include "core/api/http_cancellation.h"
#include "core/api/http_client.h"
#include "core/state/lifetime.h"
#include "core/updates/latest_update.h"
#include "core/updates/reconnect_backoff.h"
#include "core/updates/update_check_timing.h"
#include "core/updates/update_event_stream.h"

namespace qor::client {

// Learns about new releases from the backend in two ways at once: the update stream, which
// pushes a manifest as soon as one is published, and a plain request for the latest manifest at
// start and every half hour. A manifest newer than this client's version is published as the
// available update; an older one never replaces a newer announcement. Network and parse failures
// are silent: the poll waits for its next turn, the stream reconnects with growing waits.
class UpdateCheckController : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QUrl origin;
    // When set, the only CA trusted for the backend (the dev backend's).
    QString caFile;
    // The version this client is.
    QString currentVersion;
    UpdateCheckTiming timing;
  };

  explicit UpdateCheckController(Options options);
  ~UpdateCheckController() override;

  // The newest announced release newer than this client, or none.
  const std::optional<UpdateAvailable>& state() const { return _state; }

  // One poll now, the stream, and a poll every period. Once; nothing after dispose.
  void start();
  // Stops for good: timers, the stream and requests in flight; the state stays as it is.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> _pollOnce();
  void _connectSse();
  void _onStreamEnded();
  void _scheduleReconnect();
  void _handleFrame(const EventStreamFrame& frame);
  void _applyManifest(const nlohmann::json& manifest);

  Options _options;
  // Its own client: no access token and no hooks; both endpoints are open to anyone.
  HttpClient _http;
  QNetworkAccessManager _streamNetwork;
  std::unique_ptr<UpdateEventStream> _stream;
  QTimer _pollTimer;
  QTimer _reconnectTimer;
  ReconnectBackoff _backoff;
  // Shared by every request, so dispose aborts whatever is in flight.
  std::shared_ptr<HttpCancellation> _cancellation = std::make_shared<HttpCancellation>();
  bool _started = false;
  bool _disposed = false;
  std::optional<QString> _lastAnnounced;
  std::optional<UpdateAvailable> _state;
  Lifetime _lifetime;
};

}  // namespace qor::client
