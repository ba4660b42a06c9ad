#include "core/platform/device_fingerprint.h"

#include <QUuid>

#include "qor/sha256.h"

namespace qor::client {

QString DeviceFingerprint::compute() {
  if (!_computed) {
    const QByteArray text = (_readOsStableId() + u'|' + _salt).toUtf8();
    _computed = QString::fromStdString(qor::sha256_hex(std::string_view(text.constData(), text.size())));
  }
  return *_computed;
}

QString DeviceFingerprint::_readOsStableId() {
  if (auto id = _machineId.machineGuid(); id && !id->isEmpty()) return *id;
  return QStringLiteral("legacy:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace qor::client
