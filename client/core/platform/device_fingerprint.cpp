#include "core/platform/device_fingerprint.h"

#include <QCryptographicHash>
#include <QUuid>

namespace qor::client {

QString DeviceFingerprint::compute() {
  if (!_computed) {
    const QByteArray text = (_readOsStableId() + u'|' + _salt).toUtf8();
    // Qt's own hash: the app then needs no crypto library of its own at start-up.
    _computed = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
  }
  return *_computed;
}

QString DeviceFingerprint::_readOsStableId() {
  if (auto id = _machineId.machineGuid(); id && !id->isEmpty()) return *id;
  return QStringLiteral("legacy:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace qor::client
