#include "core/vpn/agent_worker.h"

namespace qor::client {

QThreadPool& agentWorkers() {
  // Calls may overlap (a connect while the update flow polls), and a stuck exchange keeps its
  // thread: room for several at once.
  static QThreadPool* const pool = [] {
    auto* threads = new QThreadPool();
    threads->setMaxThreadCount(8);
    return threads;
  }();
  return *pool;
}

}  // namespace qor::client
