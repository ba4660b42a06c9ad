/*
 * Serves the home page to QML. Every property is computed on read from the access binding, the
 * session snapshot and the VPN state, and one changed signal, fed by all three sources, tells QML
 * to reread them all. The actions hand off to the VPN controller, the access sheets, the
 * navigator, the clipboard and the message host.
 */
#include "features/home/home_view_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "features/home/expiry_labels.h"

namespace qor::client {

namespace {

// How long the copy message and the Telegram failure message stay on screen.
constexpr std::chrono::seconds kShortMessage{4};

// Layouts, tones, pills and controls keep the order of their counterparts in the page logic.
static_assert(static_cast<int>(HomeAccessState::active) == static_cast<int>(HomeViewModel::Layout::Active));
static_assert(static_cast<int>(HeroTone::green) == static_cast<int>(HomeViewModel::Tone::Green));
static_assert(static_cast<int>(ConnectionPillKind::connected) == static_cast<int>(HomeViewModel::Pill::Connected));
static_assert(static_cast<int>(ConnectionPillKind::recovering) == static_cast<int>(HomeViewModel::Pill::Recovering));
static_assert(static_cast<int>(MainControl::instructions) == static_cast<int>(HomeViewModel::Control::Instructions));

}  // namespace

HomeViewModel::HomeViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)), _connectionStats(_services.connectionStats, this) {
  connect(&_services.accessBinding, &ObservableSignals::changed, this, &HomeViewModel::changed);
  connect(&_services.sessionSnapshot, &ObservableSignals::changed, this, &HomeViewModel::changed);
  connect(&_services.vpn, &VpnController::changed, this, &HomeViewModel::changed);
}

HomeViewModel::Layout HomeViewModel::layout() const { return static_cast<Layout>(_state()); }

HeroCardContent HomeViewModel::_hero() const {
  const HomeAccessState state = _state();
  // In the active layout the card follows the VPN state; in the others it comes from the access
  // state alone.
  return state == HomeAccessState::active ? _active().card : heroCardFor(state);
}

bool HomeViewModel::telegramSession() const {
  const auto& session = _services.sessionSnapshot.value();
  return session && session->hasTelegram();
}

QString HomeViewModel::expiryText() const {
  const auto& validUntil = _services.accessBinding.value().validUntil;
  // Empty when the binding carries no expiry time.
  return validUntil ? formatExpiry(*validUntil) : QString();
}

bool HomeViewModel::keyCardVisible() const {
  const AccessBinding& binding = _services.accessBinding.value();
  // All three must hold: an active binding with both a code and an expiry. keyCode and keyExpiry
  // dereference those optionals only behind this check.
  return binding.status == AccessBindingStatus::active && binding.accessCode && binding.validUntil;
}

QString HomeViewModel::keyCode() const {
  return keyCardVisible() ? *_services.accessBinding.value().accessCode : QString();
}

QString HomeViewModel::keyExpiry() const {
  if (!keyCardVisible()) return {};
  // Worked out at each read against the clock; nothing here emits changed as time passes.
  return expiryLabel(*_services.accessBinding.value().validUntil, _services.clock.now());
}

void HomeViewModel::connectVpn() { _services.vpn.connect(); }

void HomeViewModel::disconnectVpn() { _services.vpn.disconnect(); }

void HomeViewModel::copyKey() {
  // Nothing is copied or announced unless the key card is shown.
  if (!keyCardVisible()) return;
  QGuiApplication::clipboard()->setText(keyCode());
  _services.messages.show(TransientMessage{.text = QStringLiteral("Код скопирован"), .duration = kShortMessage});
}

void HomeViewModel::enterKey() { _services.sheets.show(AccessSheets::Sheet::EnterKey); }

void HomeViewModel::telegramLogin() { _services.sheets.show(AccessSheets::Sheet::TelegramLogin); }

void HomeViewModel::switchKey() { _services.sheets.show(AccessSheets::Sheet::SwitchKey); }

// The returned task is discarded, so the caller does not wait for the sign-out.
void HomeViewModel::switchAccount() { _switchAccount(); }

QCoro::Task<void> HomeViewModel::_switchAccount() {
  // The tunnel belongs to the account that is leaving: it goes down before the sign-out.
  QPointer<HomeViewModel> self(this);
  co_await _services.vpn.disconnect();
  // If the view model was destroyed while the disconnect was awaited, the sign-out is skipped.
  if (!self) co_return;
  co_await _services.sessionController.signOut();
}

void HomeViewModel::openTelegramBot() {
  // The failure message is shown only when the launch fails and the home page is still the current
  // location.
  if (_services.telegram.launchTelegram(_services.telegramWebRoot) || !_onHomePage()) return;
  _services.messages.show(
      TransientMessage{.text = QStringLiteral("Не удалось открыть Telegram"), .duration = kShortMessage});
}

void HomeViewModel::openProfile() { _services.navigator.go(QStringLiteral("/profile")); }

// The root path is the home page's location.
bool HomeViewModel::_onHomePage() const { return _services.navigator.location() == u"/"; }

}  // namespace qor::client
