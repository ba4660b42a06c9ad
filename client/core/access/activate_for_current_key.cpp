/*
 * Enrols the device, then hands over to the readiness wait. A backend error from enrolment becomes
 * false; an answer of the wrong shape comes back as its ParseFailure.
 */
#include "core/access/activate_for_current_key.h"

namespace qor::client {

QCoro::Task<std::expected<bool, ParseFailure>> activateForCurrentKey(MeApi& meApi, ProfileReadyWait& readiness) {
  const auto enrolled = co_await meApi.enroll();
  if (!enrolled) {
    if (asMeApiError(enrolled.error())) co_return false;
    co_return std::unexpected(std::get<ParseFailure>(enrolled.error()));
  }
  co_return co_await readiness.run();
}

}  // namespace qor::client
