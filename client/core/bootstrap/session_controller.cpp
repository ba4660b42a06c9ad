/*
 * Signs out in a fixed order: the server logout unless skipped, then clearing the stored session,
 * then publishing the signed-out state. A parse failure of the logout or a failed clear returns
 * early, before either observable changes.
 */
#include "core/bootstrap/session_controller.h"

namespace qor::client {

namespace {
const QString kSessionLogTag = QStringLiteral("session");
}  // namespace

QCoro::Task<std::expected<void, SessionFailure>> SessionController::signOut(bool skipServerLogout) {
  if (!skipServerLogout) {
    // Signing out locally must work offline too: the backend's own failures do not stop it.
    const auto loggedOut = co_await _services.meApi.logout();
    // Any MeApiError is ignored, whether offline, 401 or 5xx. Only a ParseFailure is returned.
    if (!loggedOut && !asMeApiError(loggedOut.error())) {
      co_return std::unexpected(SessionFailure(std::get<ParseFailure>(loggedOut.error())));
    }
  }
  if (const auto cleared = co_await _services.sessionStore.clear(); !cleared) {
    _services.log.error(kSessionLogTag, QStringLiteral("sign-out: the stored session could not be cleared: ") +
                                            cleared.error().message);
    co_return std::unexpected(SessionFailure(cleared.error()));
  }
  publishSignedOut();
  co_return std::expected<void, SessionFailure>();
}

void SessionController::publishSignedOut() {
  _services.accessBinding.set(AccessBinding::unbound());
  _services.sessionSnapshot.set(std::nullopt);
}

}  // namespace qor::client
