#pragma once

#include <QCoroTask>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/diagnostics/network_log.h"
#include "core/state/lifetime.h"
#include "core/vpn/hand_over.h"
#include "core/vpn/singbox_launcher.h"

namespace qor::client {

// The tunnel as run by the app itself through the legacy launcher. Never engages a kill switch.
class LegacyTunnel {
 public:
  LegacyTunnel(SingboxLauncher& launcher, NetworkLog& log, std::chrono::milliseconds limit)
      : _launcher(launcher), _log(log), _limit(limit) {}

  QCoro::Task<HandOver> bringUp(nlohmann::ordered_json profile, SingboxMode mode);
  QCoro::Task<void> takeDown() { return _launcher.stop(); }

  SingboxLauncher& launcher() { return _launcher; }

 private:
  static HandOver handOverOf(const LaunchResult& result);

  SingboxLauncher& _launcher;
  NetworkLog& _log;
  std::chrono::milliseconds _limit;
  Lifetime _lifetime;
};

}  // namespace qor::client
