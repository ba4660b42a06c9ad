#pragma once

#include <QDateTime>

namespace qor::client {

// The device's clock, replaceable in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
};

class SystemClock : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

}  // namespace qor::client
