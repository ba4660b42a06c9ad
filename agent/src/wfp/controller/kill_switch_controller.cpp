#include "wfp/controller/kill_switch_controller.h"

#include "log/log.h"

namespace qor::agent::wfp {
namespace {

constexpr log::Logger kLog{"qor_agent::wfp::controller"};

}  // namespace

bool KillSwitchController::is_engaged() const {
  std::lock_guard lock(mutex_);
  return engaged_;
}

asio::awaitable<void> KillSwitchController::disengage() {
  {
    std::lock_guard lock(mutex_);
    if (engaged_) {
      engaged_ = false;
      kLog.info("kill-switch disengaged on demand");
      co_return;
    }
  }
  kLog.warn("kill-switch disengage called but was not engaged");
}

}  // namespace qor::agent::wfp
