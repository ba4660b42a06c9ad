#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <utility>

namespace qor::agent::ipc {

// A one-shot message from the listener to the service host: "the pipe exists now". Dropping the
// sender without sending closes the channel, which tells the host the listener gave up.
class ReadinessSender {
 public:
  explicit ReadinessSender(std::promise<bool> promise) : promise_(std::move(promise)) {}
  ReadinessSender(ReadinessSender&&) = delete;
  ReadinessSender& operator=(ReadinessSender&&) = delete;
  ReadinessSender(const ReadinessSender&) = delete;
  ~ReadinessSender() {
    if (!sent_) promise_.set_value(false);
  }

  void send() {
    if (std::exchange(sent_, true)) return;
    promise_.set_value(true);
  }

 private:
  std::promise<bool> promise_;
  bool sent_ = false;
};

enum class Readiness { ready, closed, timed_out };

class ReadinessReceiver {
 public:
  explicit ReadinessReceiver(std::future<bool> future) : future_(std::move(future)) {}

  // Blocks the calling thread, which must not be one of the runtime's workers.
  Readiness wait_for(std::chrono::milliseconds limit) {
    if (future_.wait_for(limit) != std::future_status::ready) return Readiness::timed_out;
    return future_.get() ? Readiness::ready : Readiness::closed;
  }

 private:
  std::future<bool> future_;
};

inline std::pair<std::unique_ptr<ReadinessSender>, ReadinessReceiver> make_readiness_channel() {
  std::promise<bool> promise;
  ReadinessReceiver receiver(promise.get_future());
  return {std::make_unique<ReadinessSender>(std::move(promise)), std::move(receiver)};
}

}  // namespace qor::agent::ipc
