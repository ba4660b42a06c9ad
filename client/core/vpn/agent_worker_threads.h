#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qor::client {

// The threads that run the agent client's blocking calls (pipe exchanges, probes, the service
// tool), apart from Qt's shared pool so that a slow agent never holds up other background work.
//
// A call is handed straight to a thread that waits idle on a wake-up of its own (the one that went
// idle last, its caches still warm); a thread is started only when none is idle, up to `maxThreads`
// (calls may overlap, and a stuck exchange keeps its thread), and beyond that calls queue. A thread
// left idle for `idleExpiry` ends, so an app that does not talk to the agent keeps no threads.
class AgentWorkerThreads {
 public:
  using Job = std::move_only_function<void()>;

  static constexpr int kMaxThreads = 8;
  static constexpr std::chrono::milliseconds kIdleExpiry{std::chrono::seconds(30)};

  explicit AgentWorkerThreads(int maxThreads = kMaxThreads, std::chrono::milliseconds idleExpiry = kIdleExpiry);
  // Never waits for a thread: idle ones end at once, busy ones once they have run what was handed
  // to them (the queue included).
  ~AgentWorkerThreads();
  AgentWorkerThreads(const AgentWorkerThreads&) = delete;
  AgentWorkerThreads& operator=(const AgentWorkerThreads&) = delete;

  // Runs `work` on one of the threads, then `handOver` once that thread counts as idle again, so
  // that a caller woken by `handOver` finds the thread ready for its next call instead of starting
  // another. `handOver` must be quick and must not block. What `work` holds is released right
  // after `handOver`, on that thread: a pipe it keeps open closes once the caller has its answer.
  void run(Job work, Job handOver);

 private:
  struct Shared;
  std::shared_ptr<Shared> _shared;
};

}  // namespace qor::client
