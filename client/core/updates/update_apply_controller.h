#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "core/state/lifetime.h"
#include "core/state/observable.h"
#include "core/storage/vpn_setting_values.h"
#include "core/updates/update_apply_state.h"
#include "core/updates/update_apply_timing.h"
#include "core/updates/update_check_controller.h"
#include "core/vpn/agent_client.h"

namespace qor::client {

// Installs the available release through the agent: asks it to download, verify and install the
// package, follows its progress, and falls back to the release's download page when the agent
// cannot do it. The agent vanishing from its pipe mid-way is the expected restart by the
// updater, not a failure; only a refused request, a "failed" phase or two minutes without a
// usable progress answer fail the update.
class UpdateApplyController : public QObject {
  Q_OBJECT

 public:
  struct Services {
    UpdateCheckController& updates;
    AgentClient& agent;
    // Only an agent that runs the tunnel is asked to install.
    Observable<VpnBackend>& vpnBackend;
  };

  UpdateApplyController(Services services, UpdateApplyTiming timing);
  ~UpdateApplyController() override;

  const UpdateApplyState& state() const { return _state; }

  // Begins installing the available release. Nothing without one, and nothing while starting,
  // downloading or restarting.
  QCoro::Task<void> start();
  // Back to idle; the progress is no longer followed.
  void reset();
  // Ends the controller: no state changes after this.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void _setState(UpdateApplyState state);
  void _startPoll();
  void _startWatchdog();
  void _stopTimers();
  QCoro::Task<void> _pollStatus();
  void _onStatus(const nlohmann::json& status);
  void _toRestarting();
  void _fail();
  std::optional<QString> _availableUrl() const;

  Services _services;
  UpdateApplyState _state = UpdateApplyIdle{};
  QTimer _statusPoll;
  QTimer _watchdog;
  bool _statusInFlight = false;
  bool _ended = false;
  Lifetime _lifetime;
};

}  // namespace qor::client
