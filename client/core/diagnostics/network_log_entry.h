#pragma once

#include <QDateTime>
#include <QString>

namespace qor::client {

enum class NetworkLogLevel { info, warn, error };

QString networkLogLevelName(NetworkLogLevel level);

// One line of the diagnostic log; immutable once made.
struct NetworkLogEntry {
  QDateTime time{};
  NetworkLogLevel level{};
  QString tag{};
  QString message{};

  static NetworkLogEntry now(NetworkLogLevel level, QString tag, QString message);
};

}  // namespace qor::client
