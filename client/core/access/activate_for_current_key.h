#pragma once

#include <QCoroTask>

#include "core/access/profile_ready_wait.h"

namespace qor::client {

// Makes the backend provision the session's current key on this device and waits for it.
// False when enrolment fails or readiness never comes; answers of the wrong shape are failures.
QCoro::Task<std::expected<bool, ParseFailure>> activateForCurrentKey(MeApi& meApi, ProfileReadyWait& readiness);

}  // namespace qor::client
