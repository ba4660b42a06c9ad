#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qor::client {

// Which sign-in sheet is open over the page, if any. Opening one resolves, when it closes, to
// true after success and false otherwise; at most one is open at a time.
class AccessSheets : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(Sheet open READ open NOTIFY changed)

 public:
  enum class Sheet { None, EnterKey, TelegramLogin, SwitchKey };
  Q_ENUM(Sheet)

  using QObject::QObject;

  Sheet open() const { return _open; }

  // Opens `sheet` (closing an open one with false first) and waits until it closes.
  QCoro::Task<bool> show(Sheet sheet);
  // Closes the open sheet with this result; nothing when none is open.
  Q_INVOKABLE void close(bool result);

 Q_SIGNALS:
  void changed();
  void closed(quint64 ticket, bool result);

 private:
  Sheet _open = Sheet::None;
  quint64 _ticket = 0;
};

}  // namespace qor::client
