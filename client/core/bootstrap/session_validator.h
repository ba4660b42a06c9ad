#pragma once

#include <QCoroTask>

#include "core/bootstrap/session_controller.h"
#include "core/bootstrap/session_validation_outcome.h"

namespace qor::client {

// Checks a restored session against the backend once, fills the access binding with the key's
// real state, and ends the session when the backend no longer accepts it.
class SessionValidator {
 public:
  struct Services {
    MeApi& meApi;
    SessionController& sessionController;
    const std::optional<PersistedSession>& restoredSession;
    Observable<AccessBinding>& accessBinding;
  };

  explicit SessionValidator(Services services) : _services(services) {}

  // Failures other than the backend's own (an answer of the wrong shape, a stored session that
  // could not be cleared) come back as failures.
  QCoro::Task<std::expected<SessionValidationOutcome, SessionFailure>> validate();

  // The message the user sees for an outcome, when it has one.
  static std::optional<QString> messageFor(SessionValidationOutcome outcome);

 private:
  Services _services;
};

}  // namespace qor::client
