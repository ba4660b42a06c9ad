#pragma once

#include <memory>

#include "app/providers/update_provider_overrides.h"
#include "core/state/observable.h"
#include "core/updates/update_apply_controller.h"
#include "core/updates/update_apply_listener.h"
#include "core/updates/update_check_controller.h"
#include "core/updates/update_offer.h"
#include "core/updates/update_offer_feed.h"

namespace qor::client {

class ProviderContainer;

// The update holders: the discovery of new releases, the update flow, and the window's offer.
class UpdateProviders {
 public:
  UpdateProviders(ProviderContainer& app, UpdateProviderOverrides overrides);
  ~UpdateProviders();
  UpdateProviders(const UpdateProviders&) = delete;
  UpdateProviders& operator=(const UpdateProviders&) = delete;

  // Looks for releases once started, and goes on for the life of the application.
  UpdateCheckController& updateCheckProvider();
  // Starts it (a later call changes nothing), unless a test drives the discovery itself.
  UpdateCheckController& startDiscovery();
  UpdateApplyController& updateApplyProvider();
  // The sidebar's update button: the announced version and whether the flow is under way.
  Observable<UpdateOffer>& updateOfferProvider();
  // Turns the flow's states into messages; the root gives it the window's message area.
  UpdateApplyListener& updateApplyListenerProvider();

 private:
  ProviderContainer& _app;
  UpdateProviderOverrides _overrides;

  // Declared in dependency order, so each is destroyed before what it uses.
  std::unique_ptr<UpdateCheckController> _check;
  std::unique_ptr<UpdateApplyController> _apply;
  std::unique_ptr<UpdateOfferFeed> _offer;
  std::unique_ptr<UpdateApplyListener> _listener;
};

}  // namespace qor::client
