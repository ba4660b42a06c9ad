#include "core/state/event_loop_resumer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace qor::client {
namespace {

// A posted event of our own rather than a queued functor call: one allocation, no slot object.
const QEvent::Type kResumeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class ResumeEvent : public QEvent {
 public:
  explicit ResumeEvent(std::coroutine_handle<> coroutine) : QEvent(kResumeEventType), _coroutine(coroutine) {}

  void resume() const { _coroutine.resume(); }

 private:
  std::coroutine_handle<> _coroutine;
};

}  // namespace

// The thread's receiver of resume events. It goes with the thread (for the main thread at exit,
// after the application object) and takes its undelivered events with it.
class EventLoopResumer::Receiver : public QObject {
 public:
  Receiver() : _resumer(std::make_shared<EventLoopResumer>()) { _resumer->_receiver = this; }
  ~Receiver() override {
    const std::lock_guard lock(_resumer->_mutex);
    _resumer->_receiver = nullptr;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  const std::shared_ptr<EventLoopResumer>& resumer() const { return _resumer; }

  bool event(QEvent* event) override {
    if (event->type() != kResumeEventType) return QObject::event(event);
    static_cast<ResumeEvent*>(event)->resume();
    return true;
  }

 private:
  std::shared_ptr<EventLoopResumer> _resumer;
};

std::shared_ptr<EventLoopResumer> EventLoopResumer::ofCurrentThread() {
  thread_local Receiver receiver;
  return receiver.resumer();
}

void EventLoopResumer::resume(std::coroutine_handle<> coroutine) {
  auto* event = new ResumeEvent(coroutine);
  {
    // Held while posting, so that the receiver cannot go in between.
    const std::lock_guard lock(_mutex);
    if (_receiver) {
      QCoreApplication::postEvent(_receiver, event);
      return;
    }
  }
  delete event;
}

}  // namespace qor::client
