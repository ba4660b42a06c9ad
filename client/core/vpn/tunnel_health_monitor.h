#pragma once

#include <QObject>
#include <QTimer>

#include "core/diagnostics/network_log.h"
#include "core/state/lifetime.h"
#include "core/vpn/tunnel_health_check.h"
#include "core/vpn/vpn_timing.h"

namespace qor::client {

// While a tunnel is up, checks now and then that traffic really passes through it: at once when
// started, every idle interval while the checks pass, sooner after one fails, and at once when
// asked (a resume, a network change). Enough failures in a row mean the tunnel passes nothing.
class TunnelHealthMonitor : public QObject {
  Q_OBJECT

 public:
  TunnelHealthMonitor(TunnelHealthCheck& check, NetworkLog& log, HealthTiming timing);

  // Checks at once, then on its schedule; the count of failures starts from nothing.
  void start();
  void stop();
  // Checks at once (after a check still under way); nothing while stopped.
  void checkNow(const QString& reason);

  bool running() const { return _running; }

 Q_SIGNALS:
  // The checks failed often enough in a row; the monitor has stopped itself.
  void noTraffic();

 private:
  QCoro::Task<void> _check();
  void _schedule(std::chrono::milliseconds delay);

  TunnelHealthCheck& _healthCheck;
  NetworkLog& _log;
  HealthTiming _timing;
  QTimer _next;
  bool _running = false;
  int _failures = 0;
  // Counts starts and stops: a check begun before one of them does not count after it.
  unsigned _generation = 0;
  bool _checking = false;
  // Asked for while a check was under way: that one may have gone out before the event.
  bool _again = false;
  Lifetime _lifetime;
};

}  // namespace qor::client
