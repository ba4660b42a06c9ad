#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <deque>

#include "core/messages/message_host.h"
#include "core/messages/transient_message.h"

namespace qor::client {

// The app-wide message area (snack-bar host): messages are shown one at a time at the bottom of the
// window, in the order they were asked for; each leaves after its display time or when dismissed.
class MessageArea : public QObject, public MessageHost {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(bool showing READ showing NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool spinner READ spinner NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
  // Messages without a display time get a close button.
  Q_PROPERTY(bool persistent READ persistent NOTIFY changed)

 public:
  explicit MessageArea(QObject* parent = nullptr);

  // Removes the shown message and every waiting one.
  void clear() override;
  void show(TransientMessage message) override;
  // The shown message, if any.
  const TransientMessage* current() const { return _queue.empty() ? nullptr : &_queue.front(); }

  bool showing() const { return !_queue.empty(); }
  QString text() const { return showing() ? _queue.front().text : QString(); }
  bool spinner() const { return showing() && _queue.front().spinner; }
  QString actionLabel() const;
  bool persistent() const { return showing() && !_queue.front().duration; }

  Q_INVOKABLE void dismiss();
  // Runs the shown message's action, then dismisses it.
  Q_INVOKABLE void triggerAction();

 Q_SIGNALS:
  void changed();

 private:
  void _present();

  std::deque<TransientMessage> _queue;
  QTimer _timer;
};

}  // namespace qor::client
