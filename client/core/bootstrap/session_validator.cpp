/*
 * Validates a restored session by fetching its access key once. Success fills the access binding.
 * 401 and 410 end the session, the 401 case without the server logout. Every other backend failure
 * counts as transient and leaves the session in place. A parse or storage failure is passed up,
 * and messageFor gives the user text for the two ending outcomes.
 */
#include "core/bootstrap/session_validator.h"

namespace qor::client {

QCoro::Task<std::expected<SessionValidationOutcome, SessionFailure>> SessionValidator::validate() {
  // Without a restored session, no request is made.
  if (!_services.restoredSession) co_return SessionValidationOutcome::noSession;

  const auto key = co_await _services.meApi.getAccessKey();
  if (key) {
    _services.accessBinding.set(AccessBinding::fromAccessKey(*key));
    co_return SessionValidationOutcome::ok;
  }
  const auto* error = asMeApiError(key.error());
  if (!error) co_return std::unexpected(SessionFailure(std::get<ParseFailure>(key.error())));
  switch (error->kind) {
    case MeApiErrorKind::unauthorized: {
      // The backend would refuse the logout of a token it no longer accepts.
      const auto signedOut = co_await _services.sessionController.signOut(/*skipServerLogout=*/true);
      if (!signedOut) co_return std::unexpected(signedOut.error());
      co_return SessionValidationOutcome::unauthorized;
    }
    case MeApiErrorKind::gone: {
      const auto signedOut = co_await _services.sessionController.signOut();
      if (!signedOut) co_return std::unexpected(signedOut.error());
      co_return SessionValidationOutcome::gone;
    }
    // Network, 403, 503 and the rest leave the session and the binding untouched.
    default: co_return SessionValidationOutcome::transient;
  }
}

std::optional<QString> SessionValidator::messageFor(SessionValidationOutcome outcome) {
  switch (outcome) {
    case SessionValidationOutcome::unauthorized: return QStringLiteral("Сессия истекла. Введите ключ заново.");
    case SessionValidationOutcome::gone: return QStringLiteral("Ключ больше не действует. Введите новый.");
    default: return std::nullopt;
  }
}

}  // namespace qor::client
