#pragma once

#include <QObject>

namespace qor::client {

// Lets the sender of a request give up on it (a long poll nobody waits for any more): the exchange
// is aborted and fails with kind cancel.
class HttpCancellation : public QObject {
  Q_OBJECT

 public:
  void cancel() {
    if (_cancelled) return;
    _cancelled = true;
    Q_EMIT cancelled();
  }
  bool isCancelled() const { return _cancelled; }

 Q_SIGNALS:
  void cancelled();

 private:
  bool _cancelled = false;
};

}  // namespace qor::client
