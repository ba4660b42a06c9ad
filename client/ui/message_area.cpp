/*
 * Queues transient messages and shows only the front one. show() presents a message at once only
 * when the queue was empty; dismiss() pops the front and presents the next. _present() starts the
 * single-shot timer for a message with a duration, and every visible change is announced through
 * changed().
 */
#include "ui/message_area.h"

namespace qor::client {

MessageArea::MessageArea(QObject* parent) : QObject(parent) {
  _timer.setSingleShot(true);
  connect(&_timer, &QTimer::timeout, this, &MessageArea::dismiss);
}

QString MessageArea::actionLabel() const {
  if (!showing() || !_queue.front().action) return {};
  return _queue.front().action->label;
}

void MessageArea::clear() {
  _timer.stop();
  if (_queue.empty()) return;
  _queue.clear();
  Q_EMIT changed();
}

void MessageArea::show(TransientMessage message) {
  _queue.push_back(std::move(message));
  // A message arriving while another is shown waits until dismiss() reaches it.
  if (_queue.size() == 1) _present();
}

void MessageArea::dismiss() {
  _timer.stop();
  if (_queue.empty()) return;
  _queue.pop_front();
  _present();
}

void MessageArea::triggerAction() {
  if (!showing() || !_queue.front().action) return;
  // Copied first: the action may show or clear messages itself.
  const auto run = _queue.front().action->run;
  dismiss();
  if (run) run();
}

void MessageArea::_present() {
  if (!_queue.empty() && _queue.front().duration) _timer.start(*_queue.front().duration);
  Q_EMIT changed();
}

}  // namespace qor::client
