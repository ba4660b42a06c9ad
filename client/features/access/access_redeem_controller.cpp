/*
 * Runs sign-in with an access code. It redeems the code, stores the session, publishes the access
 * binding, enrols the device and waits for the profile to be ready, and each step is published as
 * a phase through _setPhase and changed. A failure in redeem, storage or enrolment sets a failure
 * phase and ends the sequence. A readiness timeout still ends in RedeemEnrolled. A readiness
 * answer of the wrong shape ends the sequence without a final phase.
 */
#include "features/access/access_redeem_controller.h"

#include "features/access/access_code.h"

namespace qor::client {

namespace {
const QString kTag = QStringLiteral("redeem");
// Appears only in the start log line.
constexpr const char* kPlatform = "windows";
}  // namespace

void AccessRedeemController::_setPhase(RedeemPhase phase) {
  _phase = std::move(phase);
  Q_EMIT changed();
}

QCoro::Task<void> AccessRedeemController::redeem(QString fullCode, QString deviceFingerprint) {
  auto& log = _services.log;
  _setPhase(RedeemLoading{});
  // The code is masked, so the log never holds it whole.
  log.info(kTag, QStringLiteral("start code=%1 platform=%2").arg(access_code::mask(fullCode), kPlatform));

  auto redeemed = co_await _services.accessApi.redeem(fullCode, deviceFingerprint);
  if (!redeemed) {
    // A RedeemError keeps its kind for the user; any other error is read as a ParseFailure and
    // shown as a server error.
    if (const auto* error = std::get_if<RedeemError>(&redeemed.error())) {
      log.error(kTag, QStringLiteral("redeem failed: ") + error->name());
      _setPhase(RedeemFailure{*error});
    } else {
      log.error(kTag, QStringLiteral("unexpected error: ") + std::get<ParseFailure>(redeemed.error()).message);
      _setPhase(RedeemFailure{RedeemError{RedeemErrorKind::server}});
    }
    co_return;
  }
  const RedeemResponse response = std::move(*redeemed);
  log.info(kTag, QStringLiteral("redeem ok device=%1 key=%2").arg(response.device.id, response.accessKey.id));

  // _storeSession has already set the failure phase, so nothing more is needed here.
  if (!co_await _storeSession(response, fullCode, deviceFingerprint)) co_return;

  // The binding is set only once the session is saved and its snapshot published.
  _services.accessBinding.set(AccessBinding{.status = AccessBindingStatus::active,
                                            .plan = response.accessKey.plan,
                                            .validUntil = response.accessKey.validUntil,
                                            .accessCode = fullCode,
                                            .buyerTelegramId = response.accessKey.purchasedByTelegramId});

  _setPhase(RedeemEnrolling{});
  log.info(kTag, QStringLiteral("enrolling device"));
  const auto enrolled = co_await _services.meApi.enroll();
  if (!enrolled) {
    if (const auto* error = asMeApiError(enrolled.error())) {
      log.error(kTag, QStringLiteral("enroll failed: ") + error->name());
    } else {
      log.error(kTag, QStringLiteral("enroll unexpected: ") + describe(enrolled.error()));
    }
    // The session and binding stay stored; this phase differs from RedeemFailure because the code
    // was already redeemed.
    _setPhase(EnrollPostRedeemFailure{});
    co_return;
  }
  log.info(kTag, QStringLiteral("enroll ok gateway=") + enrolled->gateway.id);

  co_await _waitForReadiness(response);
}

QCoro::Task<bool> AccessRedeemController::_storeSession(const RedeemResponse& response, QString fullCode,
                                                        QString deviceFingerprint) {
  const PersistedSession session{.token = response.sessionToken,
                                 .accessKeyId = response.accessKey.id,
                                 .deviceId = response.device.id,
                                 .accessCode = fullCode,
                                 .refreshToken = response.refreshToken,
                                 .deviceFingerprint = deviceFingerprint};
  if (const auto saved = co_await _services.sessionStore.save(session); !saved) {
    // A half-written session must not survive: the user is told sign-in failed.
    _services.log.error(kTag, QStringLiteral("unexpected error: ") + saved.error().message);
    co_await _services.sessionStore.clear();
    _setPhase(RedeemFailure{RedeemError{RedeemErrorKind::server}});
    co_return false;
  }
  // Observers see the session only after the save succeeded.
  _services.sessionSnapshot.set(session);
  _services.log.info(kTag, QStringLiteral("session persisted"));
  co_return true;
}

QCoro::Task<void> AccessRedeemController::_waitForReadiness(RedeemResponse response) {
  auto& log = _services.log;
  log.info(kTag, QStringLiteral("smart-wait start (max ~60s)"));
  // The callback runs for each readiness check and publishes RedeemActivating with that check's
  // elapsed seconds and result, so progress can be shown while waiting.
  const auto outcome = co_await _services.readiness.run([&](const ReadinessCheck& check) {
    _setPhase(RedeemActivating{check.elapsedSeconds, check.result});
    if (check.result && check.result->ready) {
      log.info(kTag, QStringLiteral("smart-wait ready after %1s (attempt %2)")
                         .arg(QString::number(check.elapsedSeconds), QString::number(check.attempt)));
    } else if (check.error) {
      log.warn(kTag, QStringLiteral("smart-wait blip attempt=%1 err=%2")
                         .arg(QString::number(check.attempt), check.error->name()));
    }
  });
  // An answer of the wrong shape ends the sequence where it stands.
  if (!outcome) {
    log.error(kTag, QStringLiteral("smart-wait unexpected: ") + outcome.error().message);
    co_return;
  }
  // A false outcome means readiness never came within the wait; the user still moves on as
  // enrolled.
  if (!*outcome) log.warn(kTag, QStringLiteral("smart-wait timed out after 60s — surfacing as enrolled"));
  // The response was taken by value, so it can be moved into the final phase.
  _setPhase(RedeemEnrolled{std::move(response)});
}

}  // namespace qor::client
