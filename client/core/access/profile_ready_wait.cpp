/*
 * Polls the profile-ready endpoint up to readinessAttempts times. Each answer, or the backend
 * error in its place, is reported to onCheck and the polling goes on. A parse failure ends the
 * wait at once.
 */
#include "core/access/profile_ready_wait.h"

#include "core/state/sleep_for.h"

namespace qor::client {

QCoro::Task<std::expected<bool, ParseFailure>> ProfileReadyWait::run(OnCheck onCheck, StillWanted stillWanted) {
  // With no stillWanted given, the wait is always wanted.
  const auto wanted = [&] { return !stillWanted || stillWanted(); };
  const QDateTime start = _clock.now();
  for (int attempt = 1; attempt <= _timing.readinessAttempts; ++attempt) {
    // Measured before the request, so the first check reports 0 seconds.
    ReadinessCheck check{.attempt = attempt, .elapsedSeconds = static_cast<int>(start.secsTo(_clock.now()))};
    auto ready = co_await _meApi.getProfileReady();
    if (!wanted()) co_return false;
    if (ready) {
      check.result = *ready;
    } else if (const auto* error = asMeApiError(ready.error())) {
      check.error = *error;
    } else {
      co_return std::unexpected(std::get<ParseFailure>(ready.error()));
    }
    if (onCheck) onCheck(check);
    if (check.result && check.result->ready) co_return true;
    // No pause after the last attempt: 40 attempts at 1.5 s give 39 pauses, about 58.5 s plus the
    // request times.
    if (attempt < _timing.readinessAttempts) {
      co_await sleepFor(_timing.readinessInterval);
      if (!wanted()) co_return false;
    }
  }
  co_return false;
}

}  // namespace qor::client
