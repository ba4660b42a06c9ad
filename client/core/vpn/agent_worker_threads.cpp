#include "core/vpn/agent_worker_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qor::client {
namespace {

struct Task {
  AgentWorkerThreads::Job work;
  AgentWorkerThreads::Job handOver;
};

// Where one idle thread waits for its next task. Shared, so that whoever hands a task over may
// wake the thread after letting go of the lock even if the thread has ended by then.
struct IdleSlot {
  std::condition_variable wake;
  std::optional<Task> task;
};

}  // namespace

struct AgentWorkerThreads::Shared {
  const int maxThreads;
  const std::chrono::milliseconds idleExpiry;

  std::mutex mutex;
  // Most recently idle last: that one is woken first.
  std::vector<std::shared_ptr<IdleSlot>> idle;
  std::deque<Task> queued;
  int threads = 0;
  bool closing = false;

  void serve(Task task);
};

void AgentWorkerThreads::Shared::serve(Task task) {
  const auto slot = std::make_shared<IdleSlot>();
  for (;;) {
    task.work();
    Job handOver = std::move(task.handOver);
    // What the work holds goes once its caller has been handed the result.
    Job done = std::move(task.work);
    std::unique_lock lock(mutex);
    if (!queued.empty()) {
      task = std::move(queued.front());
      queued.pop_front();
      lock.unlock();
      handOver();
      done = nullptr;
      continue;
    }
    const bool leaving = closing;
    if (leaving) {
      --threads;
    } else {
      idle.push_back(slot);
    }
    lock.unlock();
    handOver();
    done = nullptr;
    if (leaving) return;

    lock.lock();
    slot->wake.wait_for(lock, idleExpiry, [&] { return slot->task.has_value() || closing; });
    if (slot->task) {
      task = std::move(*slot->task);
      slot->task.reset();
      continue;
    }
    std::erase(idle, slot);
    --threads;
    return;
  }
}

AgentWorkerThreads::AgentWorkerThreads(int maxThreads, std::chrono::milliseconds idleExpiry)
    : _shared(std::make_shared<Shared>(maxThreads, idleExpiry)) {}

AgentWorkerThreads::~AgentWorkerThreads() {
  const std::lock_guard lock(_shared->mutex);
  _shared->closing = true;
  for (const auto& slot : _shared->idle) slot->wake.notify_one();
}

void AgentWorkerThreads::run(Job work, Job handOver) {
  Task task{std::move(work), std::move(handOver)};
  std::unique_lock lock(_shared->mutex);
  if (!_shared->idle.empty()) {
    const auto slot = std::move(_shared->idle.back());
    _shared->idle.pop_back();
    slot->task = std::move(task);
    lock.unlock();
    slot->wake.notify_one();
    return;
  }
  if (_shared->threads >= _shared->maxThreads) {
    _shared->queued.push_back(std::move(task));
    return;
  }
  ++_shared->threads;
  lock.unlock();
  try {
    // The thread holds on to what it shares with us: it may outlive this object.
    std::thread([shared = _shared, task = std::move(task)]() mutable { shared->serve(std::move(task)); }).detach();
  } catch (...) {
    const std::lock_guard relock(_shared->mutex);
    --_shared->threads;
    throw;
  }
}

}  // namespace qor::client
