#pragma once

#include <QCoroTask>
#include <QString>
#include <expected>

#include "core/api/http_client.h"
#include "core/client_settings.h"
#include "core/vpn/vpn_timing.h"

namespace qor::client {

// One light check that traffic passes through the tunnel: an HTTPS GET of the backend's health
// address (its API origin + "/health", a few hundred bytes). Each check opens a connection of its
// own, so it takes the route the tunnel gives now, not one kept from before a swap or a sleep.
class TunnelHealthCheck {
 public:
  TunnelHealthCheck(const ClientSettings& settings, const HealthTiming& timing);

  // Nothing when the backend answered; otherwise what went wrong.
  QCoro::Task<std::expected<void, QString>> run();

  static constexpr const char* kPath = "/health";

 private:
  HttpClient _http;
};

}  // namespace qor::client
