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

}  // namespace qor::client
