/*
 * Starts the legacy sing-box launcher under a time limit and maps its launch result to a HandOver.
 * When the limit passes first, the launcher is stopped and the caller gets a timed-out error. The
 * caller also gets a pending flag that settles once the abandoned launch reports.
 */
#include "core/vpn/legacy_tunnel.h"

#include "core/vpn/vpn_log_tags.h"
#include "core/vpn/vpn_texts.h"

namespace qor::client {
namespace {

using PendingLaunch = PendingResult<LaunchResult>;

// Waits for the abandoned launch to finish; the result is true only when it ended in LaunchOk.
QCoro::Task<bool> launchedTunnelCameUp(std::shared_ptr<PendingLaunch> launch) {
  co_await launch->wait();
  co_return std::holds_alternative<LaunchOk>(*launch->value());
}

}  // namespace

QCoro::Task<HandOver> LegacyTunnel::bringUp(nlohmann::ordered_json profile, SingboxMode mode) {
  const auto alive = _lifetime.watch();
  const auto launch = PendingLaunch::follow(_launcher.start(std::move(profile), mode));
  if (!co_await launch->waitFor(_limit)) {
    // Once the tunnel object is gone, nothing is logged or stopped and no late result is followed.
    if (!alive) co_return HandOver{VpnError{vpn_texts::kTimedOut, true}, nullptr};
    _log.error(kVpnLogTag, QStringLiteral("sing-box start timed out after 30s"));
    co_await _launcher.stop();
    co_return HandOver{VpnError{vpn_texts::kTimedOut, true}, PendingResult<bool>::follow(launchedTunnelCameUp(launch))};
  }
  co_return handOverOf(*launch->value());
}

HandOver LegacyTunnel::handOverOf(const LaunchResult& result) {
  if (std::holds_alternative<LaunchOk>(result)) return HandOver{};
  if (std::holds_alternative<LaunchExecutableMissing>(result)) return HandOver{VpnError{vpn_texts::kSingboxMissing, false}, nullptr};
  if (std::holds_alternative<LaunchNeedsAdmin>(result)) return HandOver{VpnError{vpn_texts::kTunNeedsAdmin, false}, nullptr};
  return HandOver{VpnError{vpn_texts::kSingboxStartFailedPrefix + std::get<LaunchSpawnFailed>(result).message, true},
                  nullptr};
}

}  // namespace qor::client
