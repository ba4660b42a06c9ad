#pragma once

#include <QObject>

namespace qor::client {

// The one-shot "it is done" signal of an awaitable piece of shared state.
class SettleSignal : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void settled();
};

}  // namespace qor::client
