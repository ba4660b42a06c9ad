#include "wfp/controller/kill_switch_controller.h"

#include "log/log.h"

namespace qor::agent::wfp {
namespace {

constexpr log::Logger kLog{"qor_agent::wfp::controller"};

}  // namespace

KillSwitchTargets KillSwitchController::resolve(KillSwitchTargets requested) const {
  if (!requested.singbox_path && sources_.locate_tunnel_program) {
    if (auto located = sources_.locate_tunnel_program()) requested.singbox_path = located->string();
  }
  if (!requested.tun_iface_alias && sources_.read_tun_alias) requested.tun_iface_alias = sources_.read_tun_alias();
  return requested;
}

asio::awaitable<Result<KillSwitchTargets>> KillSwitchController::engage(KillSwitchTargets requested) {
  // Resolved before the lock: finding the program and reading the configuration need no lock.
  const KillSwitchTargets targets = resolve(std::move(requested));
  Status built;
  {
    const auto guard = co_await lock_.lock();
    if (engaged_) {
      kLog.info("kill-switch already engaged — no-op");
    } else {
      std::optional<std::filesystem::path> program;
      if (targets.singbox_path) program = std::filesystem::path(*targets.singbox_path);
      // The engine calls are synchronous; they run on this worker while the lock is held.
      auto kill_switch = KillSwitch::build(*sources_.engine, program, targets.tun_iface_alias);
      if (kill_switch) {
        engaged_.emplace(std::move(*kill_switch));
        engaged_flag_ = true;
      } else {
        built = fail(std::move(kill_switch.error()));
      }
    }
  }
  if (!built) {
    kLog.warn("kill_switch_engage failed: {}", built.error().chain_text());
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
      kLog.info("kill-switch disengaged on demand");
    } else {
      kLog.warn("kill-switch disengage called but was not engaged");
    }
  }
  // Outside the lock: a new kill switch may be built while this one is still being removed.
  if (taken) KillSwitch::teardown(std::move(*taken));
}

bool KillSwitchController::is_engaged() const { return engaged_flag_; }

}  // namespace qor::agent::wfp
