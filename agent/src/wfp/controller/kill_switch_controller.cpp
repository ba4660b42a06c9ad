#include "wfp/controller/kill_switch_controller.h"

#include "wfp/wfp_log.h"

namespace qor::agent::wfp {

KillSwitchTargets KillSwitchController::resolve(KillSwitchTargets requested) const {
  if (!requested.singbox_path && sources_.locate_tunnel_program) {
    if (auto located = sources_.locate_tunnel_program()) requested.singbox_path = located->string();
  }
  if (!requested.tun_iface_alias && sources_.read_tun_alias) requested.tun_iface_alias = sources_.read_tun_alias();
  return requested;
}

bool KillSwitchController::tunnel_interface_moved(const KillSwitchTargets& targets) const {
  if (!engaged_ || !targets.tun_iface_alias) return false;
  const auto interface_id = sources_.engine->interface_id(*targets.tun_iface_alias);
  // An interface that is not there cannot be let through by a new kill switch either.
  return interface_id && !engaged_->permits_tun(*targets.tun_iface_alias, *interface_id);
}

asio::awaitable<Result<KillSwitchTargets>> KillSwitchController::engage(KillSwitchTargets requested) {
  // Resolved before the lock: finding the program and reading the configuration need no lock.
  const KillSwitchTargets targets = resolve(std::move(requested));
  Status built;
  std::optional<KillSwitch> replaced;
  {
    const auto guard = co_await lock_.lock();
    const bool moved = tunnel_interface_moved(targets);
    if (engaged_ && !moved) {
      kControllerLog.info("kill-switch already engaged — no-op");
    } else {
      std::optional<std::filesystem::path> program;
      if (targets.singbox_path) program = std::filesystem::path(*targets.singbox_path);
      // The engine calls are synchronous; they run on this worker while the lock is held.
      auto kill_switch = KillSwitch::build(*sources_.engine, program, targets.tun_iface_alias);
      if (kill_switch) {
        // A tunnel that came up again on another interface: the new kill switch is in place
        // before the old one goes, so nothing gets out between the two.
        if (engaged_) {
          kControllerLog.info("kill-switch: tunnel interface now '{}'; rebuilt before the old one is removed",
                              *targets.tun_iface_alias);
          replaced.emplace(std::move(*engaged_));
          engaged_.reset();
        }
        engaged_.emplace(std::move(*kill_switch));
        engaged_flag_ = true;
      } else {
        built = fail(std::move(kill_switch.error()));
      }
    }
  }
  if (replaced) KillSwitch::teardown(std::move(*replaced));
  if (!built) {
    kControllerLog.warn("kill_switch_engage failed: {}", built.error().chain_text());
    co_return fail(std::move(built.error()));
  }
  co_return targets;
}

asio::awaitable<void> KillSwitchController::disengage() {
  std::optional<KillSwitch> taken;
  {
    const auto guard = co_await lock_.lock();
    if (engaged_) {
      taken.emplace(std::move(*engaged_));
      engaged_.reset();
      engaged_flag_ = false;
      kControllerLog.info("kill-switch disengaged on demand");
    } else {
      kControllerLog.warn("kill-switch disengage called but was not engaged");
    }
  }
  // Outside the lock: a new kill switch may be built while this one is still being removed.
  if (taken) KillSwitch::teardown(std::move(*taken));
}

bool KillSwitchController::is_engaged() const { return engaged_flag_; }

}  // namespace qor::agent::wfp
