/*
 * Drives the profile page from the controllers it creates on its first shown() call. The page
 * state comes from ProfileController's variant. The stored session is read again on each show and
 * on each binding change after the first show, and the latest read wins. Sign-out opens the dialog
 * first, then disconnects the VPN, signs out and goes home, and it stops at any step once the page
 * is hidden.
 */
#include "features/profile/profile_page_view_model.h"

#include <QPointer>

#include "features/profile/profile_labels.h"

namespace qor::client {

ProfilePageViewModel::ProfilePageViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
  // Before the first shown() _profile is null, so binding changes are ignored; shown() reads the
  // session anyway.
  connect(&_services.accessBinding, &ObservableSignals::changed, this, [this] {
    if (_profile) _readStoredSession();
  });
}

// Loading covers both a page never shown and the controller's ProfileLoading.
ProfilePageViewModel::State ProfilePageViewModel::state() const {
  const ProfileFetchState* fetch = _fetchState();
  if (!fetch) return State::Loading;
  if (std::holds_alternative<ProfileError>(*fetch)) return State::Error;
  if (std::holds_alternative<ProfileTgOnly>(*fetch)) return State::TelegramOnly;
  if (std::holds_alternative<ProfileLoaded>(*fetch)) return State::Loaded;
  return State::Loading;
}

QString ProfilePageViewModel::errorTitle() const {
  const auto* error = std::get_if<ProfileError>(_fetchState());
  return error ? profileErrorText(error->error).title : QString();
}

QString ProfilePageViewModel::errorText() const {
  const auto* error = std::get_if<ProfileError>(_fetchState());
  return error ? profileErrorText(error->error).text : QString();
}

// telegramCard() implies a stored session with Telegram, and telegramUserId is then dereferenced
// unchecked, so hasTelegram must guarantee it.
QString ProfilePageViewModel::telegramTitle() const {
  if (!telegramCard()) return {};
  if (_stored->telegramUsername && !_stored->telegramUsername->isEmpty()) return u'@' + *_stored->telegramUsername;
  return QStringLiteral("TG ID ") + *_stored->telegramUserId;
}

// A null list, either before the first show or before the keys load, yields nullopt and the
// wording for an unknown count.
QString ProfilePageViewModel::telegramSubtitle() const {
  const auto* keys = _keys ? _keys->keys() : nullptr;
  return telegramCardSubtitle(keys ? std::optional<qint64>(static_cast<qint64>(keys->size())) : std::nullopt);
}

// The connections are made only once. Later calls just read the session again and notify.
void ProfilePageViewModel::shown() {
  _pageShown = true;
  if (!_profile) {
    _profile = &_services.profile();
    _keys = &_services.linkedKeys();
    connect(_profile, &ProfileController::changed, this, &ProfilePageViewModel::changed);
    connect(_keys, &LinkedKeysController::changed, this, &ProfilePageViewModel::changed);
  }
  _readStoredSession();
  Q_EMIT changed();
}

// Hiding the page closes the dialog, and clearing _pageShown halts a sign-out after its current
// step.
void ProfilePageViewModel::hidden() {
  _pageShown = false;
  if (_signOutDialog) {
    _signOutDialog = false;
    Q_EMIT changed();
  }
}

// The counter lets only the newest of overlapping reads write _stored. QPointer guards against
// this object being destroyed during the await. A falsy load result clears _stored.
QCoro::Task<void> ProfilePageViewModel::_readStoredSession() {
  QPointer<ProfilePageViewModel> self(this);
  const quint64 read = ++_storedReads;
  const auto stored = co_await _services.sessionStore.load();
  // A later read (the binding changed again meanwhile) decides.
  if (!self || read != _storedReads) co_return;
  _stored = stored ? *stored : std::nullopt;
  Q_EMIT changed();
}

// Does nothing before the first shown().
void ProfilePageViewModel::retry() {
  if (_profile) _profile->refresh();
}

void ProfilePageViewModel::enterKey() { _services.sheets.show(AccessSheets::Sheet::EnterKey); }

void ProfilePageViewModel::telegramLogin() { _services.sheets.show(AccessSheets::Sheet::TelegramLogin); }

void ProfilePageViewModel::requestSignOut() {
  _signOutDialog = true;
  Q_EMIT changed();
}

void ProfilePageViewModel::cancelSignOut() {
  _signOutDialog = false;
  Q_EMIT changed();
}

// A second confirm, or one made without an open dialog, returns at once. The dialog closes before
// the sign-out starts.
void ProfilePageViewModel::confirmSignOut() {
  if (!_signOutDialog) return;
  _signOutDialog = false;
  Q_EMIT changed();
  _signOutSession();
}

// If the page is hidden or destroyed during the disconnect, the sign-out and the navigation are
// skipped.
QCoro::Task<void> ProfilePageViewModel::_signOutSession() {
  QPointer<ProfilePageViewModel> self(this);
  co_await _services.vpn.disconnect();
  if (!self || !_pageShown) co_return;
  co_await _services.sessionController.signOut();
  if (!self || !_pageShown) co_return;
  _services.navigator.go(QStringLiteral("/"));
}

void ProfilePageViewModel::quit() {
  if (_services.quit) _services.quit();
}

}  // namespace qor::client
