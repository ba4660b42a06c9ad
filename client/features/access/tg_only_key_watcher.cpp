#include "features/access/tg_only_key_watcher.h"

#include <algorithm>

#include "features/access/activate_for_current_key.h"

namespace qor::client {

TgOnlyKeyWatcher::TgOnlyKeyWatcher(Services services) : _services(std::move(services)) {
  _timer.setInterval(_services.timing.keyWatcherPeriod);
  connect(&_timer, &QTimer::timeout, this, [this] { _tick(); });
  connect(&_services.accessBinding, &ObservableSignals::changed, this, &TgOnlyKeyWatcher::_evaluate);
  connect(&_services.sessionSnapshot, &ObservableSignals::changed, this, &TgOnlyKeyWatcher::_evaluate);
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
  if (!_timer.isActive()) _timer.start();
}

QCoro::Task<void> TgOnlyKeyWatcher::_tick() {
  if (_busy) co_return;
  if (!_watching()) {
    stop();
    co_return;
  }
  _busy = true;
  co_await _attempt();
  _busy = false;
  Q_EMIT attemptFinished();
}

QCoro::Task<void> TgOnlyKeyWatcher::_attempt() {
  // Every failure here just waits for the next tick.
  const auto keys = co_await _services.meApi.getKeys();
  if (!keys) co_return;
  const auto key = std::ranges::find_if(*keys, &MeKey::isSwitchable);
  if (key == keys->end()) co_return;

  const auto switched = co_await _services.meApi.switchKey(key->accessKeyId);
  if (!switched) co_return;
  if (!co_await _services.sessionStore.updateTokens(switched->currentAccessKeyId, switched->accessToken)) co_return;
  if (const auto& session = _services.sessionSnapshot.value()) {
    _services.sessionSnapshot.set(session->copyWithTokens(switched->accessToken, switched->currentAccessKeyId));
  }
  _services.accessBinding.set(AccessBinding::fromKey(*key));

  co_await activateForCurrentKey(_services.meApi, _services.readiness);
  const auto current = co_await _services.meApi.getAccessKey();
  _services.accessBinding.set(current ? AccessBinding::fromAccessKey(*current) : AccessBinding::activeWithoutDetails());
  Q_EMIT accountDataChanged();
  stop();
}

}  // namespace qor::client
