#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>

namespace qor::client {

// The threads that run the agent client's blocking calls (pipe exchanges, probes, the service
// tool), apart from Qt's shared pool so that a slow agent never holds up other background work.
QThreadPool& agentWorkers();

// Awaiting it runs `work` (which must own everything it uses) on an agent worker and resumes the
// awaiting coroutine on its own thread's event loop with the result. One hop there, one back: the
// agent client's round trip is mostly the agent's own time.
//
// Await a named object (`AgentWorkerCall call(work); co_await call;`): GCC 12 destroys a temporary
// inside a co_await expression twice.
template <typename Work>
class AgentWorkerCall {
 public:
  using Result = std::invoke_result_t<Work&>;

  explicit AgentWorkerCall(Work work) : _work(std::move(work)) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> awaiting) {
    QObject* home = QAbstractEventDispatcher::instance(QThread::currentThread());
    agentWorkers().start([this, awaiting, home] {
      _result.emplace(_work());
      QMetaObject::invokeMethod(home, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
    });
  }

  Result await_resume() { return std::move(*_result); }

 private:
  Work _work;
  std::optional<Result> _result;
};

}  // namespace qor::client
