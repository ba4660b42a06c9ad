#pragma once

#include <coroutine>
#include <memory>
#include <mutex>

class QObject;

namespace qor::client {

// The way back from another thread: resumes a suspended coroutine on the event loop of the thread
// the resumer belongs to, at the request of any thread. A request made once that thread's receiver
// is gone (the app shutting down while a call still runs on a worker) is dropped: the coroutine
// stays suspended rather than running on a thread it does not belong to or touching a dead object.
class EventLoopResumer {
 public:
  // The current thread's resumer, made on first use; it stays until the thread ends.
  static std::shared_ptr<EventLoopResumer> ofCurrentThread();

  // Queues `coroutine` for that thread's event loop; safe to call from any thread.
  void resume(std::coroutine_handle<> coroutine);

 private:
  class Receiver;

  std::mutex _mutex;
  // Lives on the resumer's thread; none once it is gone.
  QObject* _receiver = nullptr;
};

}  // namespace qor::client
