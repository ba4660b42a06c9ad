// The agent client's worker threads, the awaitable that runs work on them, and the way back to the
// caller's event loop.
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "async_test.h"
#include "core/state/event_loop_resumer.h"
#include "core/state/pending_result.h"
#include "core/vpn/agent_worker.h"
#include "core/vpn/agent_worker_threads.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;
using testing::waitUntil;

long processThreads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stol(line.substr(8));
  }
  return -1;
}

// Runs `work` on `threads` and gives the id of the thread it ran on.
template <typename Work>
QCoro::Task<std::thread::id> onWorker(AgentWorkerThreads& threads, Work work) {
  AgentWorkerCall call(threads, [work = std::move(work)] {
    work();
    return std::this_thread::get_id();
  });
  co_return co_await call;
}

TEST(AgentWorkerCall, RunsOffTheCallersThreadAndResumesOnIt) {
  runAsync([]() -> QCoro::Task<void> {
    AgentWorkerThreads threads;
    const auto caller = std::this_thread::get_id();
    std::set<std::thread::id> workers;
    // One after another: each call comes back only once its thread is idle again, so the next one
    // finds it there instead of starting another.
    for (int i = 0; i < 20; ++i) {
      workers.insert(co_await onWorker(threads, [] {}));
      EXPECT_EQ(std::this_thread::get_id(), caller);
    }
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_FALSE(workers.contains(caller));
  });
}

TEST(AgentWorkerCall, WhatTheCallerDoesMeanwhileRunsWhileTheWorkIsUnderWay) {
  runAsync([]() -> QCoro::Task<void> {
    AgentWorkerThreads threads;
    auto meanwhileDone = std::make_shared<std::promise<std::thread::id>>();
    // The work waits for the caller's part: were that part run after the work, this would never end.
    AgentWorkerCall call(
        threads, [ran = meanwhileDone->get_future().share()] { return ran.wait_for(5s) == std::future_status::ready; },
        [&] { meanwhileDone->set_value(std::this_thread::get_id()); });
    EXPECT_TRUE(co_await call);
  });
}

TEST(AgentWorkerThreads, CallsBeyondTheLimitQueueAndAllComeBack) {
  runAsync([]() -> QCoro::Task<void> {
    AgentWorkerThreads threads(2);
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    const auto busy = [&] {
      const int now = ++running;
      int most = mostAtOnce;
      while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
      }
      std::this_thread::sleep_for(100ms);
      --running;
    };
    std::vector<std::shared_ptr<PendingResult<std::thread::id>>> calls;
    for (int i = 0; i < 5; ++i) calls.push_back(PendingResult<std::thread::id>::follow(onWorker(threads, busy)));
    std::set<std::thread::id> workers;
    for (const auto& call : calls) {
      co_await call->wait();
      workers.insert(*call->value());
    }
    EXPECT_EQ(mostAtOnce, 2);
    EXPECT_EQ(workers.size(), 2u);
  });
}

TEST(AgentWorkerThreads, IdleThreadsEndAndGoingAwayNeverWaitsForABusyOne) {
  runAsync([]() -> QCoro::Task<void> {
    const long before = processThreads();
    const auto noMoreThreadsThanBefore = [&] { return processThreads() <= before; };
    {
      AgentWorkerThreads threads(AgentWorkerThreads::kMaxThreads, 100ms);
      co_await onWorker(threads, [] {});
      EXPECT_TRUE(co_await waitUntil(noMoreThreadsThanBefore, 5s)) << "an idle thread stayed";
    }

    auto threads = std::make_unique<AgentWorkerThreads>();
    std::promise<void> release;
    const auto call = PendingResult<std::thread::id>::follow(
        onWorker(*threads, [held = release.get_future().share()] { held.wait(); }));
    // Let go of the work a good while later, so that a destructor that waits for it shows as slow
    // rather than hanging the test.
    std::thread releaser([&] {
      std::this_thread::sleep_for(1s);
      release.set_value();
    });
    const auto started = std::chrono::steady_clock::now();
    threads.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    // The call still comes back, and its thread ends after it.
    EXPECT_TRUE(co_await call->waitFor(5s));
    releaser.join();
    EXPECT_TRUE(co_await waitUntil(noMoreThreadsThanBefore, 5s)) << "a thread outlived its work";
  });
}

TEST(AgentWorkerThreads, WhatAWorkHoldsGoesAsSoonAsItsCallerHasBeenHandedTheResult) {
  AgentWorkerThreads threads;
  std::atomic<bool> handedOver = false;
  std::promise<bool> released;
  // Stands for an open pipe: it must neither linger until the thread's next call nor close before
  // the caller has its answer.
  auto held = std::shared_ptr<int>(new int(0), [&](int* value) {
    delete value;
    released.set_value(handedOver);
  });
  threads.run([held = std::move(held)] {}, [&] { handedOver = true; });
  auto releasedAfterHandOver = released.get_future();
  ASSERT_EQ(releasedAfterHandOver.wait_for(5s), std::future_status::ready) << "the work's holdings stayed";
  EXPECT_TRUE(releasedAfterHandOver.get());
}

// A coroutine that starts suspended and notes when it is resumed.
struct Resumable {
  struct promise_type {
    Resumable get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

Resumable noteResumption(bool& resumed) {
  resumed = true;
  co_return;
}

TEST(EventLoopResumer, AResumptionAskedOnceItsThreadIsGoneIsDropped) {
  testing::ensureApplication();
  std::shared_ptr<EventLoopResumer> resumer;
  std::thread([&] { resumer = EventLoopResumer::ofCurrentThread(); }).join();
  bool resumed = false;
  const Resumable coroutine = noteResumption(resumed);
  resumer->resume(coroutine.handle);
  QCoreApplication::processEvents();
  EXPECT_FALSE(resumed);
  coroutine.handle.destroy();
}

}  // namespace
}  // namespace qor::client
