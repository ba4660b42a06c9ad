#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/state/event_loop_resumer.h"
#include "core/vpn/agent_worker_threads.h"

namespace qor::client {

struct NothingMeanwhile {
  void operator()() const noexcept {}
};

// Awaiting it runs `work` (which must own everything it uses) on one of `threads` and resumes the
// awaiting coroutine on its own thread's event loop with the result. One hop there, one back: the
// agent client's round trip is mostly the agent's own time.
//
// `meanwhile` runs on the awaiting thread right after the work has been handed over, so that what
// the caller has to do anyway (a log line) overlaps the work instead of delaying it. The result
// cannot come back before it has finished: it comes through this thread's event loop.
//
// Await a named object (`AgentWorkerCall call(threads, work); co_await call;`): GCC 12 destroys a
// temporary inside a co_await expression twice.
template <typename Work, typename Meanwhile = NothingMeanwhile>
class AgentWorkerCall {
 public:
  using Result = std::invoke_result_t<Work&>;

  AgentWorkerCall(AgentWorkerThreads& threads, Work work, Meanwhile meanwhile = {})
      : _threads(threads), _work(std::make_shared<Work>(std::move(work))), _meanwhile(std::move(meanwhile)) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> awaiting) {
    _threads.run([this, work = std::move(*_work)]() mutable { _result.emplace(work()); },
                 [home = EventLoopResumer::ofCurrentThread(), awaiting] { home->resume(awaiting); });
    _runMeanwhile();
  }

  Result await_resume() { return std::move(*_result); }

 private:
  // The work is under way: a failure here could not be handed to the coroutine without resuming
  // it twice.
  void _runMeanwhile() noexcept { _meanwhile(); }

  AgentWorkerThreads& _threads;
  // Shared, as the awaiting coroutine may copy this object (GCC 12 does) and the work may be
  // move-only; it goes to the worker with the call.
  std::shared_ptr<Work> _work;
  Meanwhile _meanwhile;
  std::optional<Result> _result;
};

}  // namespace qor::client
