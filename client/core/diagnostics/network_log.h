#pragma once

#include <QObject>
#include <deque>

#include "core/diagnostics/network_log_entry.h"

namespace qor::client {

// The client's in-memory diagnostic log: the most recent entries, a signal per new entry,
// and a copy of each line in the developer log. Never written to a file.
class NetworkLog : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kCapacity = 200;

  void info(const QString& tag, const QString& message);
  void warn(const QString& tag, const QString& message);
  void error(const QString& tag, const QString& message);

  const std::deque<NetworkLogEntry>& entries() const { return _entries; }

 Q_SIGNALS:
  void entryAdded(const qor::client::NetworkLogEntry& entry);

 private:
  void _add(NetworkLogEntry entry);

  std::deque<NetworkLogEntry> _entries;
};

}  // namespace qor::client
