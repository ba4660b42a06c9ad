#pragma once

#include <optional>
#include <variant>

#include "core/api/me_results.h"
#include "core/api/redeem_error.h"
#include "core/api/redeem_response.h"

namespace qor::client {

// Nothing in progress.
struct RedeemIdle {};
// The redeem request is in flight.
struct RedeemLoading {};
// Redeem failed or the typed code is malformed; nothing was stored.
struct RedeemFailure {
  RedeemError error{};
};
// The session is stored; enrolment in flight.
struct RedeemEnrolling {};
// The session is stored, but enrolment failed.
struct EnrollPostRedeemFailure {};
// Waiting for the profile to become ready.
struct RedeemActivating {
  int elapsedSeconds = 0;
  std::optional<ProfileReady> lastReady{};
};
// Done: ready, or the wait ran out.
struct RedeemEnrolled {
  RedeemResponse response{};
};

using RedeemPhase = std::variant<RedeemIdle, RedeemLoading, RedeemFailure, RedeemEnrolling, EnrollPostRedeemFailure,
                                 RedeemActivating, RedeemEnrolled>;

// A redeem is under way (the sheets are busy): loading, enrolling or activating.
inline bool redeemInProgress(const RedeemPhase& phase) {
  return std::holds_alternative<RedeemLoading>(phase) || std::holds_alternative<RedeemEnrolling>(phase) ||
         std::holds_alternative<RedeemActivating>(phase);
}

// The redeem signed the user in: enrolled, or stored with enrolment left to a later retry.
inline bool redeemSignedIn(const RedeemPhase& phase) {
  return std::holds_alternative<RedeemEnrolled>(phase) || std::holds_alternative<EnrollPostRedeemFailure>(phase);
}

}  // namespace qor::client
