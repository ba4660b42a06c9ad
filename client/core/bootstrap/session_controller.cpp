#include "core/bootstrap/session_controller.h"

namespace qor::client {

QCoro::Task<std::expected<void, MeFailure>> SessionController::signOut(bool skipServerLogout) {
  if (!skipServerLogout) {
    const auto loggedOut = co_await _services.meApi.logout();
    if (!loggedOut && !asMeApiError(loggedOut.error())) co_return std::unexpected(loggedOut.error());
  }
  // Signing out locally must work offline and without a keyring too: the local session is
  // forgotten even when the stores refuse, and the next start loads whatever remains.
  co_await _services.sessionStore.clear();
  _services.accessBinding.set(AccessBinding::unbound());
  _services.sessionSnapshot.set(std::nullopt);
  co_return std::expected<void, MeFailure>();
}

}  // namespace qor::client
