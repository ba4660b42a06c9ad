/*
 * Turns the login controller's current phase into what the Telegram login sheet shows: a view, a
 * status line, the QR payload and short code, and the failure texts. Every getter reads the phase
 * again, so one changed signal, relayed from the controller, refreshes all properties. Once the
 * login reaches Enrolled while this sheet is open, a single-shot timer closes the sheet after
 * kCloseAfterSuccess. Opening and retrying both reset and restart the controller.
 */
#include "features/access/tg_login_view_model.h"

#include <QClipboard>
#include <QGuiApplication>

#include "features/access/tg_login_texts.h"

namespace qor::client {

namespace {

// How long the "code copied" message stays up.
constexpr std::chrono::seconds kCopiedMessage{4};

// The waiting view's fields, from either of the two waiting phases.
struct Waiting {
  QString shortCode;
  QString qrPayload;
  int elapsedSeconds = 0;
};

// Awaiting and Polling share one waiting view, so the screen does not flicker while a poll is out.
// Polling carries the same formatted code, QR payload and seconds.
std::optional<Waiting> waitingOf(const TgLoginPhase& phase) {
  if (const auto* awaiting = std::get_if<TgLoginAwaiting>(&phase))
    return Waiting{awaiting->formattedShortCode, awaiting->qrPayload, awaiting->elapsedSeconds};
  if (const auto* polling = std::get_if<TgLoginPolling>(&phase))
    return Waiting{polling->formattedShortCode, polling->qrPayload, polling->elapsedSeconds};
  return std::nullopt;
}

}  // namespace

TgLoginViewModel::TgLoginViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
  _closeTimer.setSingleShot(true);
  _closeTimer.setInterval(kCloseAfterSuccess);
  // Checked again when the timer fires. The user may have closed the sheet or started a new login
  // during the delay, and then nothing is closed.
  connect(&_closeTimer, &QTimer::timeout, this, [this] {
    if (_sheetOpen() && view() == View::Enrolled) _services.sheets.close(true);
  });
  connect(&_services.login, &TelegramLoginController::changed, this, &TgLoginViewModel::_onPhaseChanged);
}

void TgLoginViewModel::_onPhaseChanged() {
  // The isActive check keeps further changes while Enrolled from pushing the countdown back.
  if (view() == View::Enrolled && _sheetOpen() && !_closeTimer.isActive()) _closeTimer.start();
  Q_EMIT changed();
}

TgLoginViewModel::View TgLoginViewModel::view() const {
  const TgLoginPhase& phase = _services.login.phase();
  // Checked first so that Polling also maps to Awaiting.
  if (waitingOf(phase)) return View::Awaiting;
  if (std::holds_alternative<TgLoginEnrolling>(phase)) return View::Enrolling;
  if (std::holds_alternative<TgLoginActivating>(phase)) return View::Activating;
  if (std::holds_alternative<TgLoginEnrolled>(phase)) return View::Enrolled;
  if (std::holds_alternative<TgLoginFailure>(phase)) return View::Failure;
  // Reached for Idle as well as Preparing, so the brief Idle between reset and start shows as
  // preparing.
  return View::Preparing;
}

QString TgLoginViewModel::statusText() const {
  const TgLoginPhase& phase = _services.login.phase();
  if (const auto waiting = waitingOf(phase)) return tgAwaitingText(waiting->elapsedSeconds);
  if (const auto* activating = std::get_if<TgLoginActivating>(&phase))
    return tgActivatingText(activating->elapsedSeconds, activating->lastReady);
  if (std::holds_alternative<TgLoginEnrolling>(phase)) return QStringLiteral("Получаем сессию…");
  if (std::holds_alternative<TgLoginEnrolled>(phase)) return QStringLiteral("Готово! Доступ активирован.");
  // A failure has its own title and body, so the status line stays empty.
  if (std::holds_alternative<TgLoginFailure>(phase)) return {};
  return QStringLiteral("Готовим вход через Telegram…");
}

QString TgLoginViewModel::qrPayload() const {
  const auto waiting = waitingOf(_services.login.phase());
  return waiting ? waiting->qrPayload : QString();
}

QString TgLoginViewModel::shortCode() const {
  const auto waiting = waitingOf(_services.login.phase());
  return waiting ? waiting->shortCode : QString();
}

bool TgLoginViewModel::lateNote() const {
  const auto waiting = waitingOf(_services.login.phase());
  // True from 60 waiting seconds (kTgLateNoteSeconds) on, and false outside the waiting phases.
  return waiting && waiting->elapsedSeconds >= kTgLateNoteSeconds;
}

QString TgLoginViewModel::failureTitle() const {
  const auto* failure = std::get_if<TgLoginFailure>(&_services.login.phase());
  return failure ? tgLoginFailureText(failure->code).title : QString();
}

QString TgLoginViewModel::failureBody() const {
  const auto* failure = std::get_if<TgLoginFailure>(&_services.login.phase());
  return failure ? tgLoginFailureText(failure->code).body : QString();
}

bool TgLoginViewModel::retryable() const {
  const auto* failure = std::get_if<TgLoginFailure>(&_services.login.phase());
  return failure && failure->retryable;
}

void TgLoginViewModel::opened() {
  // Stopped first, so a countdown left from an earlier success cannot close the sheet just opened.
  // reset() comes before start() because start() returns at once while a login is preparing,
  // awaiting, enrolling or activating.
  _closeTimer.stop();
  _services.login.reset();
  _services.login.start();
}

void TgLoginViewModel::copyCode() {
  const QString code = shortCode();
  if (code.isEmpty()) return;
  // The copy is taken from the formatted code with every '-' removed; the text shown on the sheet
  // keeps its dash.
  QGuiApplication::clipboard()->setText(QString(code).remove(u'-'));
  _services.messages.show(TransientMessage{.text = QStringLiteral("Код скопирован"), .duration = kCopiedMessage});
}

}  // namespace qor::client
