/*
 * Asks the platform service tool whether the agent service is installed and starts it when needed.
 * Every call to the tool runs on the shared worker threads through AgentWorkerCall, and each
 * coroutine resumes on its own thread afterwards. `tryStart` logs a spawn failure or a non-started
 * exit, then hands over to `_waitForPipe`. That step probes the pipe until it accepts clients or
 * the start deadline passes. Each coroutine watches `_lifetime` and returns false once the object
 * is gone after an await.
 */
#include "core/vpn/agent_service.h"

#include "core/state/sleep_for.h"
#include "core/vpn/agent_worker.h"
#include "core/vpn/vpn_log_tags.h"
#include "qor/platform/pipe_connection.h"
#include "qor/platform/service_tool.h"

namespace qor::client {
namespace {

using SteadyClock = std::chrono::steady_clock;

QString toolName() { return QString::fromUtf8(platform::service_tool_name()); }

}  // namespace

QCoro::Task<bool> AgentService::isInstalled() const {
  AgentWorkerCall asking(_workers, [] { return platform::service_installed(kName); });
  const auto installed = co_await asking;
  // A tool that cannot be run cannot have installed anything either.
  co_return installed.value_or(false);
}

QCoro::Task<bool> AgentService::tryStart() {
  const auto alive = _lifetime.watch();
  AgentWorkerCall starting(_workers, [] { return platform::start_service(kName); });
  const auto started = co_await starting;
  // This is checked before `_log` or any other member is used after the await.
  if (!alive) co_return false;
  if (!started) {
    _log.error(kAgentLogTag,
               toolName() + QStringLiteral(" spawn failed: ") + QString::fromStdString(started.error().chain_text()));
    co_return false;
  }
  if (!started->started) {
    _log.warn(kAgentLogTag, QStringLiteral("%1 start exit=%2: %3")
                                .arg(toolName())
                                .arg(started->exit_status)
                                .arg(QString::fromStdString(started->output).trimmed()));
    co_return false;
  }
  co_return co_await _waitForPipe();
}

QCoro::Task<bool> AgentService::_waitForPipe() {
  const auto alive = _lifetime.watch();
  const auto deadline = SteadyClock::now() + _timing.startDeadline;
  // Each round holds a worker for up to probeWait, then pauses for probePause; with 8000ms, 200ms
  // and 50ms that allows about 32 rounds.
  while (SteadyClock::now() < deadline) {
    AgentWorkerCall probing(_workers,
                            [pipe = _pipe, wait = _timing.probeWait] { return platform::wait_for_pipe(pipe, wait); });
    const bool ready = co_await probing;
    if (!alive) co_return false;
    if (ready) co_return true;
    co_await sleepFor(_timing.probePause);
    if (!alive) co_return false;
  }
  co_return false;
}

}  // namespace qor::client
