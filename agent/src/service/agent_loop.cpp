#include "service/agent_loop.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <optional>

#include "auth/auth_log.h"
#include "auth/session_tokens.h"
#include "ipc/method_table.h"
#include "ipc/pipe_listener.h"
#include "ipc/shared_objects.h"
#include "ipc/tunnel_requests.h"
#include "qor/platform/pipe_endpoint.h"
#include "qor/platform/stop_signal_watcher.h"
#include "qor/platform/system.h"
#include "service/service_log.h"
#include "service/token_refresh_task.h"

namespace qor::agent::service {
namespace {

// The pipe cannot be served: the agent stops. Only once this is logged may the service host hear
// (from the dropped `readiness`) that the pipe will never be ready.
void stop_for_failed_listener(const Error& failure, std::unique_ptr<ipc::ReadinessSender> readiness,
                              ShutdownSignal& shutdown) {
  kLog.error("ipc loop failed: {} — triggering service shutdown", failure.chain_text());
  readiness.reset();
  shutdown.raise_for_failure();
}

asio::awaitable<void> run_listener(ipc::PipeListener listener, std::unique_ptr<ipc::ReadinessSender> readiness,
                                   std::shared_ptr<ShutdownSignal> shutdown) {
  if (auto ended = co_await listener.run(readiness.get()); !ended) {
    stop_for_failed_listener(ended.error(), std::move(readiness), *shutdown);
  }
}

}  // namespace

AgentEnvironment AgentEnvironment::from_system() {
  return AgentEnvironment{.sessions = platform::make_system_session_directory(
                              [](const std::string& text) { auth::kLog.warn("{}", text); }),
                          .session_user = platform::make_system_session_user(),
                          .pipe_path = platform::agent_pipe_path()};
}

asio::awaitable<void> agent_loop(AgentEnvironment environment, std::shared_ptr<ShutdownSignal> shutdown,
                                 std::unique_ptr<ipc::ReadinessSender> readiness, bool watch_ctrl_c) {
  const auto executor = co_await asio::this_coro::executor;
  const ipc::SharedObjects shared;

  // From the very start: a start-up that takes long can still be stopped.
  std::optional<platform::StopSignalWatcher> ctrl_c_watcher;
  if (watch_ctrl_c) {
    ctrl_c_watcher.emplace([shutdown](platform::StopRequest) {
      kLog.info("ctrl+c received in foreground mode");
      shutdown->raise();
    });
  }

  // The pipe first: a second agent fails here, before it issues tokens that would replace the
  // ones the running agent handed out.
  const auto tokens = std::make_shared<auth::SessionTokens>(environment.session_user);
  auto listener = ipc::PipeListener::open(executor, environment.pipe_path,
                                          ipc::ConnectionServices{.sessions = environment.sessions,
                                                                  .tokens = tokens,
                                                                  .dispatcher = ipc::make_method_table(shared)},
                                          shutdown);
  auto listener_ended = std::make_shared<AsyncEvent>();
  if (!listener) {
    stop_for_failed_listener(listener.error(), std::move(readiness), *shutdown);
    listener_ended->set();
  } else {
    // Tokens exist before the first client is accepted.
    co_await refresh_until_shutdown(*tokens, *environment.sessions, *shutdown, "initial");
    asio::co_spawn(executor, run_periodic_token_refresh(tokens, environment.sessions, shutdown, kTokenRefreshPeriod),
                   asio::detached);
    asio::co_spawn(executor, run_listener(std::move(*listener), std::move(readiness), shutdown),
                   [listener_ended](const std::exception_ptr&) { listener_ended->set(); });
  }

  while (!shutdown->raised()) co_await shutdown->wait();
  kLog.info("agent_loop: shutdown signal received");

  // Fixed order: the kill switch goes first so that no filter outlives the agent, then the
  // tunnel, then the pipe.
  co_await shared.kill_switch->disengage();
  co_await ipc::TunnelRequests(shared.connection, shared.sandbox, shared.kill_switch).stop_at_shutdown();
  // The listener ends by itself on the shutdown signal; wait for it to have let go of the pipe.
  co_await listener_ended->wait();
  kLog.info("agent_loop: clean exit");
}

}  // namespace qor::agent::service
