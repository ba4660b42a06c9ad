#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace qor::client {

// Server time minus device time, learnt from the "date" header of backend responses.
class ServerClock {
 public:
  using Now = std::function<QDateTime()>;

  explicit ServerClock(Now now = &QDateTime::currentDateTimeUtc) : _now(std::move(now)) {}

  // An absent, empty or unparsable value leaves the skew as it was.
  void recordFromHttpDateHeader(const QString& value);

  std::optional<std::chrono::milliseconds> skew() const { return _skew; }

 private:
  Now _now;
  std::optional<std::chrono::milliseconds> _skew;
};

}  // namespace qor::client
