#include "core/platform/network_change_watch.h"

#include <QNetworkInformation>

namespace qor::client {

NetworkChangeWatch::NetworkChangeWatch(QObject* parent) : QObject(parent) {
  // Loaded once per process; a second load of the same backend is a no-op. Where the platform's
  // default backend has nothing to watch (no NetworkManager), any backend that follows
  // reachability serves.
  if (!QNetworkInformation::loadDefaultBackend() &&
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return;
  }
  QNetworkInformation* information = QNetworkInformation::instance();
  if (!information) return;
  connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkChangeWatch::changed);
  connect(information, &QNetworkInformation::transportMediumChanged, this, &NetworkChangeWatch::changed);
}

}  // namespace qor::client
