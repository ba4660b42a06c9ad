#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace qor::client {

// The threads that run the agent client's blocking calls (pipe exchanges, probes, the service
// tool), apart from Qt's shared pool so that a slow agent never holds up other background work.
QThreadPool& agentWorkers();

// Runs `work` (which must own everything it uses) on an agent worker; its future can be awaited.
template <typename Work>
auto onAgentWorker(Work work) {
  return QtConcurrent::run(&agentWorkers(), std::move(work));
}

}  // namespace qor::client
