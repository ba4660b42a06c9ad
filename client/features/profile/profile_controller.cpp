/*
 * Fetches the VPN profile and turns the result into a fetch state: loading while a run is
 * underway, then loaded, Telegram-only or error. A profile counts only if its first vless outbound
 * has a server, port, uuid, TLS server name and reality keys. Refreshes requested during a run
 * collapse into one more run after it. A forbidden answer that calls for provisioning triggers one
 * activation for the current key and one second fetch.
 */
#include "features/profile/profile_controller.h"

#include <QPointer>
#include <QTimer>

#include "core/access/activate_for_current_key.h"
#include "features/access/account_data_follower.h"

namespace qor::client {

namespace {

const QString kLogTag = QStringLiteral("profile");

// True only for an object that has the key with a string value; anything else, a non-object
// included, gives false.
bool isText(const nlohmann::ordered_json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string();
}

bool needsProvisioning(const MeApiError& error) {
  // Only these two forbidden reasons lead to an activation attempt.
  return error.kind == MeApiErrorKind::forbidden &&
         (error.reason == u"no_active_credential" || error.reason == u"no_assignment");
}

}  // namespace

bool isUsableProfile(const nlohmann::ordered_json& profile) {
  if (!profile.is_object()) return false;
  const auto outbounds = profile.find("outbounds");
  if (outbounds == profile.end() || outbounds->is_null()) return false;
  if (!outbounds->is_array()) return false;
  for (const auto& outbound : *outbounds) {
    // Entries without a string type, or of any other type, are skipped; if no entry is vless, the
    // profile is unusable.
    if (!isText(outbound, "type") || outbound["type"] != "vless") continue;
    // The first vless outbound decides.
    if (!isText(outbound, "server") || !isText(outbound, "uuid")) return false;
    // Any JSON number is accepted as the port; its range is not checked.
    if (!outbound.contains("server_port") || !outbound["server_port"].is_number()) return false;
    const auto tls = outbound.find("tls");
    if (tls == outbound.end() || !isText(*tls, "server_name")) return false;
    const auto reality = tls->find("reality");
    return reality != tls->end() && isText(*reality, "public_key") && isText(*reality, "short_id");
  }
  return false;
}

ProfileController::ProfileController(Services services) : _services(services) {
  // Refreshes whenever the account data changes, and once right after construction through a
  // zero-delay timer, that is, on the next event-loop turn.
  followAccountData(*this, _services.accessBinding, _services.sessionSnapshot, [this] { refresh(); });
  QTimer::singleShot(0, this, [this] { refresh(); });
}

void ProfileController::_setState(ProfileFetchState state) {
  _state = std::move(state);
  Q_EMIT changed();
}

void ProfileController::refresh() {
  // A refresh during a run only sets a flag; the running loop sees it and runs once more, so many
  // requests become one extra run.
  if (_running) {
    _runAgain = true;
    return;
  }
  _runWhileAsked();
}

QCoro::Task<void> ProfileController::_runWhileAsked() {
  QPointer<ProfileController> self(this);
  _running = true;
  do {
    // Cleared before each run, so only requests that arrive during this run cause another.
    _runAgain = false;
    co_await _runOnce();
    if (!self) co_return;
  } while (_runAgain);
  _running = false;
}

// Gives no error when the profile is usable. An unreadable answer and an unusable profile both
// come back as a server error with *unreadable set, which tells the caller not to read the error's
// kind or reason as an API answer.
QCoro::Task<std::optional<MeApiError>> ProfileController::_fetchChecked(bool* unreadable) {
  const auto profile = co_await _services.meApi.getProfile();
  if (!profile) {
    if (const auto* error = asMeApiError(profile.error())) co_return *error;
    _services.log.error(kLogTag, QStringLiteral("profile unreadable: ") + describe(profile.error()));
    *unreadable = true;
    co_return MeApiError{MeApiErrorKind::server};
  }
  if (!isUsableProfile(profile->config())) {
    _services.log.warn(kLogTag, QStringLiteral("profile has no usable vless outbound"));
    *unreadable = true;
    co_return MeApiError{MeApiErrorKind::server};
  }
  co_return std::nullopt;
}

QCoro::Task<void> ProfileController::_runOnce() {
  QPointer<ProfileController> self(this);
  // Each run reports loading first; without a session, the state stays loading.
  _setState(ProfileLoading{});
  // Without a session there is no profile to read; the page is not reachable then either.
  if (!_services.sessionSnapshot.value()) co_return;

  bool unreadable = false;
  const auto first = co_await _fetchChecked(&unreadable);
  if (!self) co_return;
  if (!first) {
    _setState(ProfileLoaded{});
    co_return;
  }
  // Checked before needsProvisioning: this reason is shown as the Telegram-only state, not as an
  // error.
  if (!unreadable && first->kind == MeApiErrorKind::forbidden && first->reason == u"no_current_access_key") {
    _setState(ProfileTgOnly{});
    co_return;
  }
  if (unreadable || !needsProvisioning(*first)) {
    _setState(ProfileError{*first});
    co_return;
  }

  // The activation counts only if it is present and true; otherwise the first fetch's error is
  // reported, not the activation's.
  const auto activated = co_await activateForCurrentKey(_services.meApi, _services.readiness);
  if (!self) co_return;
  if (!activated || !*activated) {
    _setState(ProfileError{*first});
    co_return;
  }
  // unreadable is reused here; any failure of this second fetch is reported as it is, with no
  // further activation.
  const auto second = co_await _fetchChecked(&unreadable);
  if (!self) co_return;
  if (second) {
    _setState(ProfileError{*second});
  } else {
    _setState(ProfileLoaded{});
  }
}

}  // namespace qor::client
