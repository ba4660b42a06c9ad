/*
 * Loads the account's device list into a variant of loading, loaded or error, and emits changed on
 * each change. Each refresh numbers itself, and only the latest one may set the result.
 */
#include "features/profile/sessions_controller.h"

#include <QPointer>
#include <QTimer>

namespace qor::client {

SessionsController::SessionsController(MeApi& meApi, NetworkLog& log) : _meApi(meApi), _log(log) {
  // The zero-delay timer puts off the first read until the event loop runs, so callers can connect
  // to changed first.
  QTimer::singleShot(0, this, [this] { refresh(); });
}

void SessionsController::_setState(SessionsFetchState state) {
  _state = std::move(state);
  Q_EMIT changed();
}

QCoro::Task<void> SessionsController::refresh() {
  // A newer refresh raises _generation, so this one's answer is dropped.
  const quint64 generation = ++_generation;
  QPointer<SessionsController> self(this);
  _setState(SessionsLoading{});
  auto sessions = co_await _meApi.getSessions();
  if (!self || generation != _generation) co_return;
  if (sessions) {
    _setState(SessionsLoaded{std::move(*sessions)});
  } else if (const auto* error = asMeApiError(sessions.error())) {
    _setState(SessionsError{*error});
  } else {
    // An answer of the wrong shape: shown as a failure rather than a spinner that never ends.
    _log.error(QStringLiteral("me-api"), QStringLiteral("device list unreadable: ") + describe(sessions.error()));
    // The wrong-shape answer is logged, then shown as a server error.
    _setState(SessionsError{MeApiError{MeApiErrorKind::server}});
  }
}

}  // namespace qor::client
