#pragma once

#include <QCoroTask>
#include <functional>
#include <optional>

#include "core/access/access_timing.h"
#include "core/api/me_api.h"
#include "core/platform/clock.h"

namespace qor::client {

// One check of the readiness wait, as reported to the caller.
struct ReadinessCheck {
  int attempt = 0;
  // Whole seconds since the wait began.
  int elapsedSeconds = 0;
  std::optional<ProfileReady> result{};
  std::optional<MeApiError> error{};
};

// Asks the backend whether the device's profile is ready, a bounded number of times.
// Backend failures of a check are reported and waited out; other failures end the wait.
class ProfileReadyWait {
 public:
  ProfileReadyWait(MeApi& meApi, const Clock& clock, AccessTiming timing)
      : _meApi(meApi), _clock(clock), _timing(timing) {}

  using OnCheck = std::function<void(const ReadinessCheck&)>;
  // Asked after every answer and every pause: false ends the wait at once (its owner is gone or
  // has moved on), and onCheck is not called for that answer.
  using StillWanted = std::function<bool()>;

  // True when ready, false when the attempts ran out or the wait is no longer wanted.
  QCoro::Task<std::expected<bool, ParseFailure>> run(OnCheck onCheck = {}, StillWanted stillWanted = {});

  int attempts() const { return _timing.readinessAttempts; }

 private:
  MeApi& _meApi;
  const Clock& _clock;
  AccessTiming _timing{};
};

}  // namespace qor::client
