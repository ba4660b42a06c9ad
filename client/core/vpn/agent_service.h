#pragma once

#include <QCoroTask>
#include <filesystem>

#include "core/diagnostics/network_log.h"
#include "core/state/lifetime.h"
#include "core/vpn/agent_timing.h"
#include "core/vpn/agent_worker_threads.h"

namespace qor::client {

// The agent's system service as the desktop app sees it: is it installed, and start it when its
// pipe is missing. The service tool runs on one of the agent client's worker threads, never on the
// UI thread.
class AgentService {
 public:
  // The service name given to the service tool.
  static constexpr const char* kName = "qor-agent";

  AgentService(std::filesystem::path pipe, AgentTiming timing, AgentWorkerThreads& workers, NetworkLog& log)
      : _pipe(std::move(pipe)), _timing(timing), _workers(workers), _log(log) {}

  QCoro::Task<bool> isInstalled() const;
  // Starts the service (already running counts as started) and waits until its pipe takes clients.
  QCoro::Task<bool> tryStart();

 private:
  QCoro::Task<bool> _waitForPipe();

  std::filesystem::path _pipe;
  AgentTiming _timing;
  AgentWorkerThreads& _workers;
  NetworkLog& _log;
  Lifetime _lifetime;
};

}  // namespace qor::client
