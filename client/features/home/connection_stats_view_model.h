/*
 * Exposes to QML whether the agent's stats are present, plus their uptime and traffic texts. All
 * three are recomputed from the poller on each read and are notified together by one changed
 * signal.
 */
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "core/vpn/connection_stats_poller.h"

namespace qor::client {

// The connected card's row of stats: shown while the agent reports them.
class ConnectionStatsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the home page's model")

  Q_PROPERTY(bool available READ available NOTIFY changed)
  Q_PROPERTY(QString uptimeText READ uptimeText NOTIFY changed)
  Q_PROPERTY(QString trafficText READ trafficText NOTIFY changed)

 public:
  explicit ConnectionStatsViewModel(ConnectionStatsPoller& poller, QObject* parent = nullptr);

  bool available() const { return _poller.latest().has_value(); }
  QString uptimeText() const;
  QString trafficText() const;

 Q_SIGNALS:
  void changed();

 private:
  // A reference: the poller must outlive this view model, which keeps no stats of its own and asks
  // the poller on every property read.
  ConnectionStatsPoller& _poller;
};

}  // namespace qor::client
