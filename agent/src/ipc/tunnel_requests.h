#pragma once

#include <asio/awaitable.hpp>
#include <memory>

#include "ipc/connection_state.h"
#include "ipc/dispatcher.h"
#include "sandbox/lifecycle/sandbox.h"
#include "wfp/controller/kill_switch_controller.h"

namespace qor::agent::ipc {

// The "connect", "disconnect" and "state" requests: they move the connection state and start or
// stop the tunnel through the sandbox.
class TunnelRequests {
 public:
  TunnelRequests(std::shared_ptr<ConnectionState> state, std::shared_ptr<sandbox::Sandbox> sandbox,
                 std::shared_ptr<wfp::KillSwitchController> kill_switch)
      : state_(std::move(state)), sandbox_(std::move(sandbox)), kill_switch_(std::move(kill_switch)) {}

  asio::awaitable<MethodOutcome> connect(Params params) const;
  asio::awaitable<MethodOutcome> disconnect() const;
  asio::awaitable<MethodOutcome> state() const;

  // The agent's teardown: stops the tunnel in turn with the connects and disconnects admitted
  // before; the state is left "disconnecting".
  asio::awaitable<void> stop_at_shutdown() const;

 private:
  // Waits for the turn of `operation`, stops the tunnel and, when `settle`, shows the state idle.
  asio::awaitable<void> stop_in_turn(ConnectionState::Operation operation, bool settle = true) const;

  std::shared_ptr<ConnectionState> state_;
  std::shared_ptr<sandbox::Sandbox> sandbox_;
  std::shared_ptr<wfp::KillSwitchController> kill_switch_;
};

}  // namespace qor::agent::ipc
