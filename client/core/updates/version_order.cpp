#include "core/updates/version_order.h"

#include <QStringList>
#include <algorithm>

namespace qor::client {

namespace {

QStringList components(const QString& version) {
  const qsizetype hyphen = version.indexOf(u'-');
  return (hyphen < 0 ? version : version.left(hyphen)).split(u'.');
}

qint64 componentValue(const QStringList& parts, qsizetype index) {
  if (index >= parts.size()) return 0;
  bool whole = false;
  const qint64 value = parts[index].toLongLong(&whole);
  return whole ? value : 0;
}

}  // namespace

bool isNewerVersion(const QString& a, const QString& b) {
  const QStringList left = components(a);
  const QStringList right = components(b);
  const qsizetype count = std::max(left.size(), right.size());
  for (qsizetype i = 0; i < count; ++i) {
    const qint64 x = componentValue(left, i);
    const qint64 y = componentValue(right, i);
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace qor::client
