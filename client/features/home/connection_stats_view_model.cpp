/*
 * Turns the poller's latest stats into the connected card's texts, and passes the poller's changed
 * signal on as its own so QML rereads every property. Before any stats arrive, each text is empty.
 */
#include "features/home/connection_stats_view_model.h"

#include "features/home/connection_stats_labels.h"

namespace qor::client {

ConnectionStatsViewModel::ConnectionStatsViewModel(ConnectionStatsPoller& poller, QObject* parent)
    : QObject(parent), _poller(poller) {
  connect(&_poller, &ConnectionStatsPoller::changed, this, &ConnectionStatsViewModel::changed);
}

QString ConnectionStatsViewModel::uptimeText() const {
  const auto& stats = _poller.latest();
  // An empty string here, like available() being false, means the agent has reported nothing yet.
  return stats ? uptimeLabel(stats->uptime) : QString();
}

QString ConnectionStatsViewModel::trafficText() const {
  const auto& stats = _poller.latest();
  return stats ? trafficLabel(stats->sentBytes, stats->receivedBytes) : QString();
}

}  // namespace qor::client
