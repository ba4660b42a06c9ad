/*
 * Turns the SessionsController's state into the device card's state, error line and rows. The
 * controller is created and connected only when the card first shows or asks for a refresh.
 */
#include "features/profile/sessions_view_model.h"

#include "features/profile/profile_labels.h"

namespace qor::client {

SessionsViewModel::SessionsViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {}

// The connection is made only on the first call, so changed is never forwarded twice.
SessionsController& SessionsViewModel::_controller() {
  if (!_sessions) {
    _sessions = &_services.sessions();
    connect(_sessions, &SessionsController::changed, this, &SessionsViewModel::changed);
  }
  return *_sessions;
}

// Loading until the card has been shown.
SessionsViewModel::State SessionsViewModel::state() const {
  if (!_sessions) return State::Loading;
  if (std::holds_alternative<SessionsError>(_sessions->state())) return State::Error;
  if (std::holds_alternative<SessionsLoaded>(_sessions->state())) return State::Loaded;
  return State::Loading;
}

QString SessionsViewModel::errorText() const {
  const auto* error = _sessions ? std::get_if<SessionsError>(&_sessions->state()) : nullptr;
  return error ? sessionsErrorText(error->error) : QString();
}

// The clock is read once per call, so every row uses the same now. A blank or whitespace-only name
// falls back to the platform label. A session without lastSeenAt reads as never connected.
QVariantList SessionsViewModel::rows() const {
  const auto* loaded = _sessions ? std::get_if<SessionsLoaded>(&_sessions->state()) : nullptr;
  if (!loaded) return {};
  const QDateTime now = _services.clock.now();
  QVariantList rows;
  for (const UserSession& session : loaded->sessions) {
    const QString platform = sessionPlatformLabel(session.platform);
    const bool named = session.name && !session.name->trimmed().isEmpty();
    const QString seen = session.lastSeenAt ? QStringLiteral("был онлайн ") + relativeTime(*session.lastSeenAt, now)
                                            : QStringLiteral("ни разу не подключалось");
    rows.push_back(QVariantMap{{QStringLiteral("icon"), platformIcon(session.platform)},
                               {QStringLiteral("title"), named ? *session.name : platform},
                               {QStringLiteral("subtitle"), platform + QStringLiteral(" · ") + seen}});
  }
  return rows;
}

void SessionsViewModel::shown() {
  _controller();
  Q_EMIT changed();
}

// Creates the controller first if needed. The returned task is not awaited.
void SessionsViewModel::refresh() { _controller().refresh(); }

}  // namespace qor::client
