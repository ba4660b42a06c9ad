#include "features/access/linked_keys_controller.h"

#include <QPointer>
#include <QTimer>

#include "features/access/account_data_follower.h"

namespace qor::client {

LinkedKeysController::LinkedKeysController(Services services) : _services(services) {
  followAccountData(*this, _services.accessBinding, _services.sessionSnapshot, [this] { refresh(); });
  // The first read waits for the event loop, unless whoever built the list has started one by then.
  QTimer::singleShot(0, this, [this] {
    if (_generation == 0) refresh();
  });
}

void LinkedKeysController::_setState(LinkedKeysState state) {
  _state = std::move(state);
  Q_EMIT changed();
}

QCoro::Task<void> LinkedKeysController::refresh() {
  const quint64 generation = ++_generation;
  QPointer<LinkedKeysController> self(this);
  _setState(LinkedKeysLoading{});
  if (!_services.sessionSnapshot.value()) co_return;
  auto keys = co_await _services.meApi.getKeys();
  if (!self || generation != _generation) co_return;
  if (keys) {
    _setState(LinkedKeysLoaded{std::move(*keys)});
  } else if (const auto* error = asMeApiError(keys.error())) {
    _setState(LinkedKeysError{*error});
  } else {
    // An answer of the wrong shape: shown as a server failure rather than a spinner that never ends.
    _services.log.error(QStringLiteral("me-api"), QStringLiteral("key list unreadable: ") + describe(keys.error()));
    _setState(LinkedKeysError{MeApiError{MeApiErrorKind::server}});
  }
}

}  // namespace qor::client
