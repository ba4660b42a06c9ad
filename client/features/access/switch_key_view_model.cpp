/*
 * Drives the key-switch sheet: it offers the account's keys, switches to a chosen one through the
 * key switcher, and has an add field that redeems a new code and then switches to its key. The
 * linked-keys controller comes lazily from a factory. Its changed signal, like the redeem
 * controller's, is forwarded as this model's changed. Switch failures show as a switch error, and
 * redeem failures as a banner.
 */
#include "features/access/switch_key_view_model.h"

#include <QPointer>

#include "features/access/access_code.h"
#include "features/access/key_labels.h"
#include "features/access/redeem_texts.h"

namespace qor::client {

SwitchKeyViewModel::SwitchKeyViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
  connect(&_services.redeem, &AccessRedeemController::changed, this, &SwitchKeyViewModel::changed);
}

// The factory is called only on first use, and the connection is made at that point. Until then,
// the getters see no list.
LinkedKeysController& SwitchKeyViewModel::_linkedKeys() {
  if (!_list) {
    _list = &_services.linkedKeys();
    connect(_list, &LinkedKeysController::changed, this, &SwitchKeyViewModel::changed);
  }
  return *_list;
}

QString SwitchKeyViewModel::bannerText() const {
  const auto banner = redeemBannerOf(_services.redeem.phase());
  return banner ? banner->text : QString();
}

bool SwitchKeyViewModel::bannerOffersPurchase() const {
  const auto banner = redeemBannerOf(_services.redeem.phase());
  return banner && banner->offersPurchase;
}

SwitchKeyViewModel::ListState SwitchKeyViewModel::listState() const {
  // When no list has been fetched yet, the state reads as loading, the same as a refresh in
  // flight.
  if (!_list) return ListState::Loading;
  const LinkedKeysState& state = _list->state();
  if (std::holds_alternative<LinkedKeysError>(state)) return ListState::Error;
  if (std::holds_alternative<LinkedKeysLoaded>(state)) return ListState::Loaded;
  return ListState::Loading;
}

std::vector<MeKey> SwitchKeyViewModel::_offeredKeys() const {
  std::vector<MeKey> offered;
  const auto* keys = _list ? _list->keys() : nullptr;
  if (!keys) return offered;
  for (const MeKey& key : *keys) {
    // The current key is always offered, even when it is not switchable, so the list can show it
    // marked as current.
    if (key.isSwitchable() || key.isCurrent) offered.push_back(key);
  }
  return offered;
}

QVariantList SwitchKeyViewModel::keys() const {
  // One clock reading serves all entries, so every subtitle is measured from the same moment.
  const QDateTime now = _services.clock.now();
  QVariantList entries;
  for (const MeKey& key : _offeredKeys()) {
    entries.push_back(QVariantMap{{QStringLiteral("id"), key.accessKeyId},
                                  {QStringLiteral("title"), switchKeyTitle(key)},
                                  {QStringLiteral("subtitle"), switchKeySubtitle(key, now)},
                                  {QStringLiteral("current"), key.isCurrent}});
  }
  return entries;
}

void SwitchKeyViewModel::opened() {
  _switchError.clear();
  _addExpanded = false;
  _code.clear();
  Q_EMIT codeChanged();
  _services.redeem.reset();
  // Refreshes the list every time the sheet opens; the first call also creates and connects the
  // list.
  _linkedKeys().refresh();
  Q_EMIT changed();
}

void SwitchKeyViewModel::choose(const QString& keyId) {
  if (busy()) return;
  for (const MeKey& key : _offeredKeys()) {
    if (key.accessKeyId != keyId) continue;
    // Choosing the key already in use switches nothing and just closes the sheet with false. An id
    // that is not in the offered list does nothing.
    if (key.isCurrent) {
      _services.sheets.close(false);
      return;
    }
    _switch(key.accessKeyId, key);
    return;
  }
}

void SwitchKeyViewModel::setAddExpanded(bool expanded) {
  if (busy() || expanded == _addExpanded) return;
  _addExpanded = expanded;
  Q_EMIT changed();
}

void SwitchKeyViewModel::edit(const QString& text) {
  _code = access_code::normalizeInput(text);
  Q_EMIT codeChanged();
}

void SwitchKeyViewModel::add() {
  if (busy()) return;
  _redeemNewCode(_code);
}

void SwitchKeyViewModel::buyThroughTelegram() {
  _services.telegram.launchTelegram(TelegramLauncher::botLinkWithStart(_services.botLink, QStringLiteral("buy")));
}

void SwitchKeyViewModel::dismiss() {
  if (!busy()) _services.sheets.close(false);
}

QCoro::Task<void> SwitchKeyViewModel::_switch(QString keyId, std::optional<MeKey> key) {
  QPointer<SwitchKeyViewModel> self(this);
  _switching = true;
  // Only a switch that has a list entry marks that entry as switching; a freshly redeemed key has
  // no entry.
  _switchingKey = key ? keyId : QString();
  _switchError.clear();
  Q_EMIT changed();
  const auto error = co_await _services.keySwitch.switchTo(std::move(keyId), std::move(key));
  if (!self) co_return;
  _switching = false;
  _switchError = error.value_or(QString());
  Q_EMIT changed();
  // Closes with true only after a success, and only if this sheet is still open. On failure the
  // sheet stays open and shows the error text.
  if (!error && _services.sheets.open() == AccessSheets::Sheet::SwitchKey) _services.sheets.close(true);
}

QCoro::Task<void> SwitchKeyViewModel::_redeemNewCode(QString text) {
  const QString body = text.trimmed();
  if (!access_code::isValidAccessCodeBody(body)) {
    _services.redeem.surfaceFormatError();
    co_return;
  }
  QPointer<SwitchKeyViewModel> self(this);
  _switchError.clear();
  Q_EMIT changed();
  // Prefers the stored fingerprint. compute() still runs even when a stored one exists, because
  // value_or evaluates its argument eagerly.
  const QString fingerprint = _services.sessionStore.readFingerprint().value_or(_services.fingerprint.compute());
  co_await _services.redeem.redeem(access_code::accessCodeForSubmit(body), fingerprint);
  if (!self) co_return;
  // Enrolment that failed after the redeem leaves the sheet open without a switch.
  if (const auto* enrolled = std::get_if<RedeemEnrolled>(&_services.redeem.phase())) {
    QString keyId = enrolled->response.accessKey.id;
    co_await _switch(std::move(keyId), std::nullopt);
  }
}

}  // namespace qor::client
