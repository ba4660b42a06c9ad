/*
 * Wires two observables to one reload callback, with both connections tied to the owner's
 * lifetime.
 */
#include "features/access/account_data_follower.h"

#include <memory>

namespace qor::client {

namespace {

std::optional<QString> tokenOf(const std::optional<PersistedSession>& session) {
  return session ? std::optional(session->token) : std::nullopt;
}

}  // namespace

void followAccountData(QObject& owner, Observable<AccessBinding>& accessBinding,
                       Observable<std::optional<PersistedSession>>& sessionSnapshot, std::function<void()> reload) {
  QObject::connect(&accessBinding, &ObservableSignals::changed, &owner, reload);
  // The last seen token lives in a shared pointer owned by the lambda, so it outlives this call.
  // Seeding it with the current token means a snapshot change that keeps the same token does not
  // reload.
  auto lastToken = std::make_shared<std::optional<QString>>(tokenOf(sessionSnapshot.value()));
  QObject::connect(&sessionSnapshot, &ObservableSignals::changed, &owner, [&sessionSnapshot, lastToken, reload] {
    auto token = tokenOf(sessionSnapshot.value());
    if (token == *lastToken) return;
    *lastToken = std::move(token);
    reload();
  });
}

}  // namespace qor::client
