/*
 * Exposes the redeem controller's phase to the enter-key sheet. Every getter reads the phase
 * afresh, and the controller's changed signal is forwarded as this model's changed, so QML
 * re-reads all of them. Editing normalises the code, submit validates it and awaits the redeem,
 * and a sign-in closes the sheet with true.
 */
#include "features/access/enter_key_view_model.h"

#include <QPointer>

#include "features/access/access_code.h"
#include "features/access/redeem_texts.h"

namespace qor::client {

EnterKeyViewModel::EnterKeyViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
  connect(&_services.redeem, &AccessRedeemController::changed, this, &EnterKeyViewModel::changed);
}

bool EnterKeyViewModel::busy() const { return redeemInProgress(_services.redeem.phase()); }

// Null unless the phase is a failure. The pointer points into the controller's current phase and
// stays valid only until that phase changes.
const RedeemError* EnterKeyViewModel::_failure() const {
  const auto* failure = std::get_if<RedeemFailure>(&_services.redeem.phase());
  return failure ? &failure->error : nullptr;
}

QString EnterKeyViewModel::fieldError() const {
  const RedeemError* error = _failure();
  return error ? redeemFieldErrorFor(*error).value_or(QString()) : QString();
}

QString EnterKeyViewModel::bannerText() const {
  const auto banner = redeemBannerOf(_services.redeem.phase());
  return banner ? banner->text : QString();
}

bool EnterKeyViewModel::bannerOffersPurchase() const {
  const auto banner = redeemBannerOf(_services.redeem.phase());
  return banner && banner->offersPurchase;
}

// Until a readiness report arrives, only the generic hint and the elapsed seconds show. For
// example, 12 seconds gives "Готовим доступ… · 12s".
QString EnterKeyViewModel::activatingHint() const {
  const auto* activating = std::get_if<RedeemActivating>(&_services.redeem.phase());
  if (!activating) return {};
  QString hint = QStringLiteral("Готовим доступ…");
  if (const auto& ready = activating->lastReady) {
    hint = ready->agentAlive ? QStringLiteral("Активируем доступ через ") + ready->gatewayName + QStringLiteral("…")
                             : QStringLiteral("Подключаемся к шлюзу ") + ready->gatewayName + QStringLiteral("…");
  }
  return hint + QStringLiteral(" · ") + QString::number(activating->elapsedSeconds) + u's';
}

void EnterKeyViewModel::opened() {
  edit(QString());
  _services.redeem.reset();
}

void EnterKeyViewModel::edit(const QString& text) {
  // Any edit after a failure starts over: the error goes away.
  if (_failure()) _services.redeem.reset();
  const QString normalised = access_code::normalizeInput(text);
  // Told even when unchanged, so the field drops what the formatter refused.
  _code = normalised;
  Q_EMIT codeChanged();
}

void EnterKeyViewModel::submit() {
  // Ignored while a redeem is in progress, so a second tap does not start a second request.
  if (busy()) return;
  _submit(_code);
}

QCoro::Task<void> EnterKeyViewModel::_submit(QString text) {
  const QString body = text.trimmed();
  if (!access_code::isValidAccessCodeBody(body)) {
    _services.redeem.surfaceFormatError();
    co_return;
  }
  // The view model may be destroyed while the redeem is awaited. This guard stops the code from
  // touching it afterwards.
  QPointer<EnterKeyViewModel> self(this);
  const QString fingerprint = _services.fingerprint.compute();
  co_await _services.redeem.redeem(access_code::accessCodeForSubmit(body), fingerprint);
  if (!self) co_return;
  // Closes only if the enter-key sheet is still the open one, so a sheet opened in the meantime is
  // not closed with true.
  if (redeemSignedIn(_services.redeem.phase()) && _services.sheets.open() == AccessSheets::Sheet::EnterKey) {
    _services.sheets.close(true);
  }
}

void EnterKeyViewModel::buyThroughTelegram() {
  _services.telegram.launchTelegram(TelegramLauncher::botLinkWithStart(_services.botLink, QStringLiteral("buy")));
}

}  // namespace qor::client
