#pragma once

#include <QObject>

#include "core/state/observable.h"
#include "core/updates/update_apply_controller.h"
#include "core/updates/update_check_controller.h"
#include "core/updates/update_offer.h"

namespace qor::client {

// Keeps the window's update offer (the sidebar's update button) in step with the announced release
// and the update flow.
class UpdateOfferFeed : public QObject {
  Q_OBJECT

 public:
  UpdateOfferFeed(UpdateCheckController& updates, UpdateApplyController& apply);

  Observable<UpdateOffer>& offer() { return _offer; }

  // The offer for an announced release (or none) and a flow state.
  static UpdateOffer offerFor(const std::optional<UpdateAvailable>& available, const UpdateApplyState& flow);

 private:
  void _refresh();

  UpdateCheckController& _updates;
  UpdateApplyController& _apply;
  Observable<UpdateOffer> _offer;
};

}  // namespace qor::client
