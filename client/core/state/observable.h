#pragma once

#include <QObject>

namespace qor::client {

// The change signal of an observable holder (templates cannot declare signals themselves).
class ObservableSignals : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void changed();
};

// An app-wide holder of one immutable value; every replacement emits `changed`.
template <typename T>
class Observable : public ObservableSignals {
 public:
  explicit Observable(T initial = T()) : _value(std::move(initial)) {}

  const T& value() const { return _value; }
  void set(T value) {
    _value = std::move(value);
    Q_EMIT changed();
  }

 private:
  T _value;
};

}  // namespace qor::client
