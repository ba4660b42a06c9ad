#pragma once

#include <functional>
#include <memory>

#include "core/api/http_client.h"
#include "core/api/refresh_flight.h"
#include "core/client_settings.h"
#include "core/diagnostics/network_log_interceptor.h"
#include "core/diagnostics/server_clock.h"
#include "core/platform/device_fingerprint.h"
#include "core/storage/session_store.h"

namespace qor::client {

// The authorised HTTP client for the user's own resources: adds the bearer token and the
// device fingerprint, records the server clock, and on an expired token refreshes once (shared by
// every request failing meanwhile) and repeats the request.
class ApiClient : public HttpInterceptor {
 public:
  struct Services {
    SessionStore& sessionStore;
    DeviceFingerprint& fingerprint;
    ServerClock& serverClock;
    NetworkLog& log;
  };

  ApiClient(Services services, const ClientSettings& settings);

  HttpClient& http() { return _http; }

  // Called once the stored session has been cleared because the backend ended it, so the app can
  // show itself signed out.
  void onSessionEnded(std::function<void()> handler) { _sessionEnded = std::move(handler); }

  QCoro::Task<HttpRequest> onRequest(HttpRequest request) override;
  QCoro::Task<HttpResponse> onResponse(HttpResponse response, HttpRequest request) override;
  QCoro::Task<HttpResult> onError(HttpFailure failure) override;

 private:
  QCoro::Task<bool> _refreshOnce();
  QCoro::Task<bool> _refresh();
  QCoro::Task<HttpResult> _retry(HttpRequest request);
  // Whether the stored token differs from the Authorization value a request was sent with.
  QCoro::Task<bool> _tokenDiffersFrom(QByteArray sentAuthorization);
  QCoro::Task<void> _wipeAndNotify();

  Services _services;
  HttpClient _http;
  // Sends the refresh itself: no hooks, so no token, no fingerprint, no log line, no clock.
  HttpClient _refreshHttp;
  NetworkLogInterceptor _logInterceptor;
  std::shared_ptr<RefreshFlight> _refreshInFlight;
  std::function<void()> _sessionEnded;
};

}  // namespace qor::client
