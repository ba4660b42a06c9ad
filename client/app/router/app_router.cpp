/*
 * Resolves every navigation against a fixed table of five routes, sending unknown paths to "/",
 * and the profile too when no session is stored. The constructor resolves the first location the
 * same way and listens for session changes, so a sign-out while on the profile re-runs go() and
 * lands on home.
 */
#include "app/router/app_router.h"

#include <algorithm>
#include <array>

namespace qor::client {

namespace {

const std::array<Route, 5> kRoutes{{
    {QStringLiteral("/"), QStringLiteral("home"), true},
    {QStringLiteral("/profile"), QStringLiteral("profile"), true},
    {QStringLiteral("/settings"), QStringLiteral("settings"), true},
    {QStringLiteral("/onboarding/per-app-ios"), QStringLiteral("onboarding-per-app-ios"), false},
    {QStringLiteral("/onboarding/per-app-android"), QStringLiteral("onboarding-per-app-android"), false},
}};

const Route* findRoute(const QString& location) {
  // An exact match on the path, so "/settings/" finds no route.
  const auto found = std::ranges::find(kRoutes, location, &Route::path);
  return found == kRoutes.end() ? nullptr : &*found;
}

}  // namespace

AppRouter::AppRouter(SessionSnapshot& session, QObject* parent)
    : Navigator(parent), _session(session), _location(resolve(kInitialLocation.toString(), session.value().has_value())) {
  connect(&_session, &ObservableSignals::changed, this, &AppRouter::_refresh);
}

QString AppRouter::resolve(const QString& location, bool hasSession) {
  const QString home = kInitialLocation.toString();
  // A prefix test: "/profile" and anything under it are redirected without a session.
  if (!hasSession && location.startsWith(u"/profile")) return home;
  return findRoute(location) ? location : home;
}

void AppRouter::go(const QString& location) {
  const QString target = resolve(location, _session.value().has_value());
  // No signal when the target is unchanged, so a session change that keeps the page emits nothing.
  if (target == _location) return;
  _location = target;
  Q_EMIT locationChanged();
}

// _location only ever holds a result of resolve(), which is either a table path or "/", so this
// lookup always finds a route.
const Route& AppRouter::_route() const { return *findRoute(_location); }

// At "/profile", when the session becomes empty, resolve() gives "/" and locationChanged fires.
void AppRouter::_refresh() { go(_location); }

}  // namespace qor::client
