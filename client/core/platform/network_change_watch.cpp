#include "core/platform/network_change_watch.h"

#include <QNetworkInformation>

namespace qor::client {

NetworkChangeWatch::NetworkChangeWatch(QObject* parent) : QObject(parent) {
  // Loaded once per process; a second load of the same backend is a no-op.
  if (!QNetworkInformation::loadDefaultBackend()) return;
  QNetworkInformation* information = QNetworkInformation::instance();
  if (!information) return;
  connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkChangeWatch::changed);
  connect(information, &QNetworkInformation::transportMediumChanged, this, &NetworkChangeWatch::changed);
}

}  // namespace qor::client
