#pragma once

#include <memory>

#include "ipc/connection_state.h"
#include "runtime/shutdown_signal.h"
#include "sandbox/lifecycle/sandbox.h"
#include "update/update_progress.h"
#include "wfp/controller/kill_switch_controller.h"
#include "wfp/controller/system_kill_switch.h"

namespace qor::agent::ipc {

// The agent's shared state, created once per run and shared by reference with every task. The
// session tokens live beside it (auth/session_tokens.h): they need the system's session user.
struct SharedObjects {
  std::shared_ptr<sandbox::Sandbox> sandbox = std::make_shared<sandbox::Sandbox>();
  std::shared_ptr<wfp::KillSwitchController> kill_switch = wfp::make_system_kill_switch_controller();
  std::shared_ptr<update::UpdateProgress> update_progress = std::make_shared<update::UpdateProgress>();
  std::shared_ptr<ConnectionState> connection = std::make_shared<ConnectionState>();
};

}  // namespace qor::agent::ipc
