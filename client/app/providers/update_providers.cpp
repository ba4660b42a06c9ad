/*
 * Builds the update holders on first use, taking client settings, the URL opener and the VPN
 * holders from the container it was given. The apply controller, the offer feed and the listener
 * all build the check controller first. The apply controller and the listener also pull in VPN
 * holders.
 */
#include "app/providers/update_providers.h"

#include "app/providers/lazy_holder.h"
#include "app/providers/provider_container.h"
#include "app/providers/vpn_providers.h"
#include "core/client_version.h"

namespace qor::client {

UpdateProviders::UpdateProviders(ProviderContainer& app, UpdateProviderOverrides overrides)
    : _app(app), _overrides(std::move(overrides)) {}

UpdateProviders::~UpdateProviders() = default;

UpdateCheckController& UpdateProviders::updateCheckProvider() {
  return lazy(_check, [&] {
    // Origin and CA file come from the client settings; the version and timing fall back to this
    // build's version and default timing when no override is set.
    auto check = std::make_unique<UpdateCheckController>(UpdateCheckController::Options{
        .origin = _app.settings().backendOrigin,
        .caFile = _app.settings().backendCaFile,
        .currentVersion = _overrides.clientVersion.value_or(clientVersion()),
        .timing = _overrides.checkTiming.value_or(UpdateCheckTiming{})});
    return check;
  });
}

UpdateCheckController& UpdateProviders::startDiscovery() {
  auto& check = updateCheckProvider();
  // With `startDiscovery` false the controller is still built and returned, but never started.
  if (_overrides.startDiscovery) check.start();
  return check;
}

UpdateApplyController& UpdateProviders::updateApplyProvider() {
  return lazy(_apply, [&] {
    return std::make_unique<UpdateApplyController>(
        UpdateApplyController::Services{updateCheckProvider(), _app.vpn().agentClientProvider(),
                                        _app.vpn().vpnBackendProvider()},
        _overrides.applyTiming.value_or(UpdateApplyTiming{}));
  });
}

Observable<UpdateOffer>& UpdateProviders::updateOfferProvider() {
  // The feed is kept in `_offer` while only its offer observable is handed out.
  return lazy(_offer, [&] { return std::make_unique<UpdateOfferFeed>(updateCheckProvider(), updateApplyProvider()); })
      .offer();
}

UpdateApplyListener& UpdateProviders::updateApplyListenerProvider() {
  return lazy(_listener, [&] {
    // The services include the VPN controller, so the first listener request can build the whole
    // VPN controller chain.
    return std::make_unique<UpdateApplyListener>(
        UpdateApplyListener::Services{updateApplyProvider(), _app.vpn().vpnControllerProvider(), _app.urlOpener()},
        nullptr);
  });
}

}  // namespace qor::client
