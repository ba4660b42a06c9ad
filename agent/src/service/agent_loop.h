#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>

#include "ipc/readiness.h"
#include "qor/platform/session_directory.h"
#include "qor/platform/session_user.h"
#include "runtime/shutdown_signal.h"

namespace qor::agent::service {

// The operating-system services the agent runs against.
struct AgentEnvironment {
  std::shared_ptr<const platform::SessionDirectory> sessions;
  std::shared_ptr<platform::SessionUser> session_user;
  std::filesystem::path pipe_path;

  static AgentEnvironment from_system();
};

// Creates the shared objects, claims the pipe, issues session tokens, serves the pipe until the
// shutdown signal, then tears down in a fixed order: kill switch, tunnel, listener.
// `readiness` (service mode) is told once the pipe exists; `watch_ctrl_c` (foreground mode)
// turns Ctrl+C into the shutdown signal.
asio::awaitable<void> agent_loop(AgentEnvironment environment, std::shared_ptr<ShutdownSignal> shutdown,
                                 std::unique_ptr<ipc::ReadinessSender> readiness, bool watch_ctrl_c);

}  // namespace qor::agent::service
