#pragma once

#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/state/event_loop_resumer.h"
#include "core/vpn/agent_worker_threads.h"

namespace qor::client {

// Awaiting it runs `work` (which must own everything it uses) on one of `threads` and resumes the
// awaiting coroutine on its own thread's event loop with the result. One hop there, one back: the
// agent client's round trip is mostly the agent's own time.
//
// Await a named object (`AgentWorkerCall call(threads, work); co_await call;`): GCC 12 destroys a
// temporary inside a co_await expression twice.
template <typename Work>
class AgentWorkerCall {
 public:
  using Result = std::invoke_result_t<Work&>;

  AgentWorkerCall(AgentWorkerThreads& threads, Work work) : _threads(threads), _work(std::move(work)) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> awaiting) {
    _threads.run([this] { _result.emplace(_work()); },
                 [home = EventLoopResumer::ofCurrentThread(), awaiting] { home->resume(awaiting); });
  }

  Result await_resume() { return std::move(*_result); }

 private:
  AgentWorkerThreads& _threads;
  Work _work;
  std::optional<Result> _result;
};

}  // namespace qor::client
