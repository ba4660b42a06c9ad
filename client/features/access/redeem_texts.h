#pragma once

#include <QString>
#include <optional>

#include "core/api/redeem_error.h"
#include "features/access/redeem_phase.h"

namespace qor::client {

// The banner over a sheet after a failed redeem.
struct RedeemBanner {
  QString text;
  // Offers "Купить через Telegram".
  bool offersPurchase = false;
};

// None for the failures that are shown at the code field instead.
std::optional<RedeemBanner> redeemBannerFor(const RedeemError& error);
// The banner for the phase: only a failure that has one.
std::optional<RedeemBanner> redeemBannerOf(const RedeemPhase& phase);
// The text under the code field of the enter-key sheet, for the failures that have one.
std::optional<QString> redeemFieldErrorFor(const RedeemError& error);

}  // namespace qor::client
