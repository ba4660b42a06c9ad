#pragma once

#include <QCoroTask>
#include <QObject>
#include <optional>

namespace qor::client {

// The pending result of one token refresh, awaited by every request that hit 401 meanwhile.
class RefreshFlight : public QObject {
  Q_OBJECT

 public:
  QCoro::Task<bool> result();
  void complete(bool refreshed);

 Q_SIGNALS:
  void completed(bool refreshed);

 private:
  std::optional<bool> _result;
};

}  // namespace qor::client
