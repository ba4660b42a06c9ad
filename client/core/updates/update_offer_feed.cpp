/*
 * Derives the window's update offer from the announced release and the apply flow's state. It
 * recomputes on either controller's changed signal and sets the observable only when the offer
 * differs.
 */
#include "core/updates/update_offer_feed.h"

namespace qor::client {

UpdateOfferFeed::UpdateOfferFeed(UpdateCheckController& updates, UpdateApplyController& apply)
    : _updates(updates), _apply(apply), _offer(offerFor(updates.state(), apply.state())) {
  connect(&_updates, &UpdateCheckController::changed, this, &UpdateOfferFeed::_refresh);
  connect(&_apply, &UpdateApplyController::changed, this, &UpdateOfferFeed::_refresh);
}

UpdateOffer UpdateOfferFeed::offerFor(const std::optional<UpdateAvailable>& available, const UpdateApplyState& flow) {
  UpdateOffer offer;
  if (available) offer.version = available->update.version;
  offer.installing = isUpdateInstalling(flow);
  return offer;
}

void UpdateOfferFeed::_refresh() {
  auto next = offerFor(_updates.state(), _apply.state());
  if (next != _offer.value()) _offer.set(std::move(next));
}

}  // namespace qor::client
