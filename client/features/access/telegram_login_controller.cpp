#include "features/access/telegram_login_controller.h"

namespace qor::client {

namespace codes = tg_login_failure_codes;

namespace {
// The access code stored for sessions that came from a Telegram login.
const QString kTelegramAccessCode = QStringLiteral("TG_LOGIN");
}  // namespace

TelegramLoginController::TelegramLoginController(Services services) : _services(std::move(services)) {
  _pollTimer.setInterval(_services.timing.loginPollInterval);
  connect(&_pollTimer, &QTimer::timeout, this, [this] { _tick(); });
}

void TelegramLoginController::_newGeneration() {
  ++_generation;
  // A poll of the old login may still be out; it no longer holds back the ticks of the next.
  _busy = false;
}

void TelegramLoginController::_setPhase(TgLoginPhase phase) {
  _phase = std::move(phase);
  Q_EMIT changed();
}

void TelegramLoginController::_fail(const QString& code, bool retryable) {
  _pollTimer.stop();
  _setPhase(TgLoginFailure{code, retryable});
}

TgLoginAwaiting TelegramLoginController::_awaiting() const {
  return TgLoginAwaiting{.token = _login->token,
                         .shortCode = _login->shortCode,
                         .formattedShortCode = _login->formattedShortCode(),
                         .qrPayload = _login->qrPayload,
                         .deepLink = TelegramLauncher::botLinkWithStart(_services.botLink,
                                                                        QStringLiteral("login_") + _login->token),
                         .elapsedSeconds = static_cast<int>(_startedAt.secsTo(_services.clock.now())),
                         .expiresAt = _login->expiresAt};
}

QCoro::Task<void> TelegramLoginController::start() {
  if (std::holds_alternative<TgLoginPreparing>(_phase) || std::holds_alternative<TgLoginAwaiting>(_phase) ||
      std::holds_alternative<TgLoginEnrolling>(_phase) || std::holds_alternative<TgLoginActivating>(_phase)) {
    co_return;
  }
  _pollTimer.stop();
  _newGeneration();
  const LoginTicket ticket(this);
  _setPhase(TgLoginPreparing{});
  auto session = co_await _services.authApi.startSession();
  if (!ticket.current()) co_return;
  if (!session) {
    const auto* error = std::get_if<TgAuthError>(&session.error());
    _fail(error && *error == TgAuthError::network ? codes::network : codes::server, true);
    co_return;
  }
  _login = std::move(*session);
  _startedAt = _services.clock.now();
  _pollFailures = 0;
  _setPhase(_awaiting());
  _pollTimer.start();
}

void TelegramLoginController::cancel() {
  _pollTimer.stop();
  if (std::holds_alternative<TgLoginEnrolled>(_phase)) return;
  _newGeneration();
  _setPhase(TgLoginFailure{codes::cancelled, true});
}

void TelegramLoginController::reset() {
  _pollTimer.stop();
  _newGeneration();
  _setPhase(TgLoginIdle{});
}

bool TelegramLoginController::openTelegram() {
  // The waiting view stays the same while a poll is out, and so does its button: a press then
  // opens the same login's link rather than being lost.
  const bool waiting = std::holds_alternative<TgLoginAwaiting>(_phase) || std::holds_alternative<TgLoginPolling>(_phase);
  return waiting && _login && _services.launcher.launchTelegram(_awaiting().deepLink);
}

QCoro::Task<void> TelegramLoginController::_tick() {
  if (_busy) co_return;
  if (!std::holds_alternative<TgLoginAwaiting>(_phase) || !_login) {
    _pollTimer.stop();
    co_return;
  }
  // The login's own expiry holds even when the server never says so.
  if (_login->expiresAt < _services.clock.now()) {
    _fail(codes::expired, true);
    co_return;
  }

  const LoginTicket ticket(this);
  _busy = true;
  const TgLoginAwaiting awaiting = _awaiting();
  _setPhase(TgLoginPolling{awaiting.formattedShortCode, awaiting.qrPayload, awaiting.elapsedSeconds});
  auto polled = co_await _services.authApi.poll(_login->token);
  // The answer of a login that was cancelled, reset or replaced meanwhile acts on nothing.
  if (!ticket.current()) co_return;

  bool failed = false;
  if (polled) {
    _pollTimer.stop();
    _pollFailures = 0;
    const bool handled = co_await _onPollSuccess(std::move(*polled), ticket);
    if (!ticket.current()) co_return;
    failed = !handled;
  } else if (const auto* error = std::get_if<TgAuthError>(&polled.error())) {
    switch (*error) {
      case TgAuthError::noActiveKey: _fail(codes::noActiveKey, false); _busy = false; co_return;
      case TgAuthError::sessionAlreadyConsumed: _fail(codes::consumed, true); _busy = false; co_return;
      case TgAuthError::sessionExpired: _fail(codes::expired, true); _busy = false; co_return;
      // Not confirmed yet.
      case TgAuthError::sessionNotFound:
      case TgAuthError::sessionPending: _pollFailures = 0; break;
      default: failed = true; break;
    }
  } else {
    failed = true;
  }
  if (failed) ++_pollFailures;
  _busy = false;

  if (_pollFailures >= kMaxPollFailures) {
    _fail(codes::server, true);
    co_return;
  }
  if (std::holds_alternative<TgLoginPolling>(_phase)) _setPhase(_awaiting());
}

QCoro::Task<bool> TelegramLoginController::_onPollSuccess(TgPollResult result, LoginTicket ticket) {
  _setPhase(TgLoginEnrolling{});
  PersistedSession session{.token = result.accessToken,
                           .accessKeyId = result.currentAccessKeyId.value_or(QString()),
                           .deviceId = result.deviceId,
                           .accessCode = kTelegramAccessCode,
                           .refreshToken = result.refreshToken,
                           .telegramUserId = result.telegramUserId,
                           .telegramUsername = result.telegramUsername,
                           .deviceFingerprint = _services.fingerprint.compute()};
  const auto saved = co_await _services.sessionStore.save(session);
  if (!ticket.current()) co_return true;
  if (!saved) {
    _fail(codes::persistFailed, true);
    co_return true;
  }
  _services.sessionSnapshot.set(session);
  Q_EMIT accountDataChanged();

  if (!result.currentAccessKeyId) {
    // A Telegram-only account: the key watcher takes over once a key appears.
    _services.accessBinding.set(AccessBinding::unbound());
    _setPhase(TgLoginEnrolled{});
    co_return true;
  }
  _services.accessBinding.set(AccessBinding::activeWithoutDetails());
  _hydrateAccessKey(ticket);

  const auto enrolled = co_await _services.meApi.enroll();
  if (!ticket.current()) co_return true;
  if (!enrolled) {
    if (!asMeApiError(enrolled.error())) co_return false;
    _fail(codes::enrollFailed, true);
    co_return true;
  }
  session.deviceId = enrolled->credential.deviceId;
  const auto resaved = co_await _services.sessionStore.save(session);
  if (!ticket.current()) co_return true;
  if (!resaved) co_return false;
  _services.sessionSnapshot.set(session);

  // Named, not temporaries inside the co_await: GCC 12 destroys such temporaries twice, and the
  // ticket's guard must be released once.
  const ProfileReadyWait::OnCheck onCheck = [this](const ReadinessCheck& check) {
    _setPhase(TgLoginActivating{check.elapsedSeconds, check.result});
  };
  const ProfileReadyWait::StillWanted stillWanted = [ticket] { return ticket.current(); };
  const auto ready = co_await _services.readiness.run(onCheck, stillWanted);
  if (!ticket.current()) co_return true;
  if (!ready) co_return false;
  _setPhase(TgLoginEnrolled{});
  co_return true;
}

QCoro::Task<void> TelegramLoginController::_hydrateAccessKey(LoginTicket ticket) {
  // Runs beside enrolment, started without waiting for it; a failure leaves the binding as it is.
  const auto key = co_await _services.meApi.getAccessKey();
  if (ticket.current() && key) _services.accessBinding.set(AccessBinding::fromAccessKey(*key));
}

}  // namespace qor::client
