/*
 * Serves the profile page's key list. The controller is obtained from the services only when the
 * page first shows or refreshes, and from then on its changed signal is forwarded; until then
 * every getter reports loading and empty values. Tiles are rebuilt as maps on each read. Opening
 * details copies one key out of the list, so the sheet keeps showing that key even if the list is
 * read again.
 */
#include "features/profile/linked_keys_view_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

#include "features/access/key_labels.h"
#include "features/profile/profile_labels.h"

namespace qor::client {

namespace {

// What the device line under a tile says: name, whether it is this device, when it was seen.
QString deviceLine(const MeKeyBoundDevice& device, const QDateTime& now) {
  // A missing or empty name falls back to the platform's label.
  QString line = device.name && !device.name->isEmpty() ? *device.name : devicePlatformLabel(device.platform);
  if (device.isCurrentDevice) line += QStringLiteral(" · это устройство");
  if (device.lastSeenAt) {
    // When deviceLastSeen gives nothing, no seen part is added.
    if (const auto seen = deviceLastSeen(*device.lastSeenAt, now)) line += QStringLiteral(" · ") + *seen;
  }
  return line;
}

}  // namespace

LinkedKeysViewModel::LinkedKeysViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {}

// Obtains the controller on first call and connects its signal once; later calls reuse the stored
// pointer. Being non-const, it is never reached from the getters, which read _linkedKeys directly.
LinkedKeysController& LinkedKeysViewModel::_controller() {
  if (!_linkedKeys) {
    _linkedKeys = &_services.linkedKeys();
    connect(_linkedKeys, &LinkedKeysController::changed, this, &LinkedKeysViewModel::changed);
  }
  return *_linkedKeys;
}

// Null both before the controller exists and while it holds no key list.
const std::vector<MeKey>* LinkedKeysViewModel::_keys() const {
  return _linkedKeys ? _linkedKeys->keys() : nullptr;
}

const MeKey* LinkedKeysViewModel::_find(const QString& keyId) const {
  const auto* keys = _keys();
  if (!keys) return nullptr;
  // Matches on access key id; with duplicate ids, the first match wins.
  const auto it = std::ranges::find(*keys, keyId, &MeKey::accessKeyId);
  return it == keys->end() ? nullptr : &*it;
}

LinkedKeysViewModel::State LinkedKeysViewModel::state() const {
  // The order matters: no controller reads as loading, an error state wins over any key list, and
  // a list means loaded. A controller with neither an error nor a list still reads as loading.
  if (!_linkedKeys) return State::Loading;
  if (std::holds_alternative<LinkedKeysError>(_linkedKeys->state())) return State::Error;
  if (_keys()) return State::Loaded;
  return State::Loading;
}

QString LinkedKeysViewModel::errorText() const {
  const auto* error = _linkedKeys ? std::get_if<LinkedKeysError>(&_linkedKeys->state()) : nullptr;
  return error ? linkedKeysErrorText(error->error) : QString();
}

QVariantList LinkedKeysViewModel::tiles() const {
  const auto* keys = _keys();
  if (!keys) return {};
  const QDateTime now = _services.clock.now();
  QVariantList tiles;
  for (const MeKey& key : *keys) {
    // The tile's pill is computed once and gives both its text and its tone.
    const StatusChip pill = keyStatusPill(key);
    tiles.push_back(QVariantMap{
        {QStringLiteral("id"), key.accessKeyId},
        {QStringLiteral("icon"), linkKindIcon(key.linkKind)},
        {QStringLiteral("code"), key.code.value_or(QString())},
        {QStringLiteral("title"), key.code ? *key.code : keyIdTitle(key.accessKeyId, KeyIdEnd::last)},
        {QStringLiteral("subtitle"), planWord(key.plan) + QStringLiteral(" · ") + linkedKeyValidUntilLabel(key, now)},
        {QStringLiteral("deviceIcon"), key.boundDevice ? platformIcon(key.boundDevice->platform) : QString()},
        {QStringLiteral("deviceLine"), key.boundDevice ? deviceLine(*key.boundDevice, now) : QString()},
        {QStringLiteral("activator"), key.activator ? activatorLine(*key.activator) : QString()},
        {QStringLiteral("pillText"), pill.text},
        {QStringLiteral("pillTone"), static_cast<int>(pill.tone)},
    });
  }
  return tiles;
}

QString LinkedKeysViewModel::detailsTitle() const {
  if (!_details) return {};
  return _details->code ? *_details->code : keyIdTitle(_details->accessKeyId, KeyIdEnd::first);
}

QString LinkedKeysViewModel::detailsPillText() const { return _details ? keyStatusPill(*_details).text : QString(); }

int LinkedKeysViewModel::detailsPillTone() const {
  // 0 when no details sheet is open.
  return _details ? static_cast<int>(keyStatusPill(*_details).tone) : 0;
}

void LinkedKeysViewModel::shown() {
  // Creates the controller if needed, then emits changed so QML reads whatever state the
  // controller already holds.
  _controller();
  Q_EMIT changed();
}

// Also creates the controller first if shown was never called.
void LinkedKeysViewModel::refresh() { _controller().refresh(); }

void LinkedKeysViewModel::_copy(const QString& code, std::chrono::milliseconds duration) {
  QGuiApplication::clipboard()->setText(code);
  _services.messages.show(TransientMessage{.text = QStringLiteral("Код скопирован"), .duration = duration});
}

void LinkedKeysViewModel::copyCode(const QString& keyId) {
  const MeKey* key = _find(keyId);
  // Unknown ids and keys without a code copy nothing.
  if (key && key->code) _copy(*key->code, std::chrono::seconds(4));
}

void LinkedKeysViewModel::openBotKeys() {
  _services.telegram.launchTelegram(TelegramLauncher::botLinkWithStart(_services.botLink, QStringLiteral("keys")));
}

void LinkedKeysViewModel::openDetails(const QString& keyId) {
  const MeKey* key = _find(keyId);
  // An unknown id leaves any open sheet as it is.
  if (!key) return;
  _details = *key;
  Q_EMIT changed();
}

void LinkedKeysViewModel::closeDetails() {
  _details.reset();
  Q_EMIT changed();
}

void LinkedKeysViewModel::copyDetailsCode() {
  if (_details && _details->code) _copy(*_details->code, std::chrono::seconds(2));
}

}  // namespace qor::client
