/*
 * Keeps a timer running only while the access binding is unbound and the stored session has a
 * Telegram login, and checks this again whenever either observable changes. Each tick makes one
 * attempt unless the last one is still out. An attempt reads the keys, switches to the first
 * switchable one, stores the new tokens, updates the session snapshot and binding, activates, and
 * reads the current key back. Success stops the timer.
 */
#include "features/access/tg_only_key_watcher.h"

#include <QPointer>
#include <algorithm>

#include "core/access/activate_for_current_key.h"

namespace qor::client {

TgOnlyKeyWatcher::TgOnlyKeyWatcher(Services services) : _services(std::move(services)) {
  _timer.setInterval(_services.timing.keyWatcherPeriod);
  connect(&_timer, &QTimer::timeout, this, [this] { _tick(); });
  connect(&_services.accessBinding, &ObservableSignals::changed, this, &TgOnlyKeyWatcher::_evaluate);
  connect(&_services.sessionSnapshot, &ObservableSignals::changed, this, &TgOnlyKeyWatcher::_evaluate);
  // Evaluated once at construction, so a state that already needs watching starts the timer
  // without waiting for a change.
  _evaluate();
}

bool TgOnlyKeyWatcher::_watching() const {
  const auto& session = _services.sessionSnapshot.value();
  return _services.accessBinding.value().status == AccessBindingStatus::unbound && session && session->hasTelegram();
}

void TgOnlyKeyWatcher::_evaluate() {
  if (_watching()) {
    start();
  } else {
    stop();
  }
}

void TgOnlyKeyWatcher::start() {
  // Without this guard, repeated evaluations would restart a running timer and push its next tick
  // back.
  if (!_timer.isActive()) _timer.start();
}

QCoro::Task<void> TgOnlyKeyWatcher::_tick() {
  // An attempt that lasts longer than the period would otherwise overlap with the next one.
  if (_busy) co_return;
  if (!_watching()) {
    stop();
    co_return;
  }
  const QPointer<TgOnlyKeyWatcher> self(this);
  _busy = true;
  co_await _attempt();
  // The holder may have been disposed while the attempt ran.
  if (!self) co_return;
  _busy = false;
  Q_EMIT attemptFinished();
}

QCoro::Task<void> TgOnlyKeyWatcher::_attempt() {
  // Started by the timer and never awaited by the watcher's owner: every step after an answer
  // first checks that the watcher still exists. Every failure just waits for the next tick.
  const QPointer<TgOnlyKeyWatcher> self(this);
  const auto keys = co_await _services.meApi.getKeys();
  if (!self || !keys) co_return;
  // Keys are searched in the order the server returned them, and the first switchable one is used.
  const auto key = std::ranges::find_if(*keys, &MeKey::isSwitchable);
  if (key == keys->end()) co_return;

  const auto switched = co_await _services.meApi.switchKey(key->accessKeyId);
  if (!self || !switched) co_return;
  const auto stored = co_await _services.sessionStore.updateTokens(switched->currentAccessKeyId, switched->accessToken);
  if (!self || !stored) co_return;
  // The tokens are already stored. The snapshot is updated only when it holds a session.
  if (const auto& session = _services.sessionSnapshot.value()) {
    _services.sessionSnapshot.set(session->copyWithTokens(switched->accessToken, switched->currentAccessKeyId));
  }
  // Bound first from the list entry, then replaced after activation with the server's current key.
  // If that read fails, the binding falls back to active without details.
  _services.accessBinding.set(AccessBinding::fromKey(*key));

  // The activation result is not checked, and the attempt goes on either way.
  co_await activateForCurrentKey(_services.meApi, _services.readiness);
  if (!self) co_return;
  const auto current = co_await _services.meApi.getAccessKey();
  if (!self) co_return;
  _services.accessBinding.set(current ? AccessBinding::fromAccessKey(*current) : AccessBinding::activeWithoutDetails());
  Q_EMIT accountDataChanged();
  stop();
}

}  // namespace qor::client
