/*
 * Keeps the most recent log entries in memory, each stamped with local time. Every new entry is
 * stored, the oldest are dropped past kCapacity, and then it is announced through entryAdded and
 * echoed to the "qor.client" debug category.
 */
#include "core/diagnostics/network_log.h"

#include <QLoggingCategory>

namespace qor::client {

namespace {
Q_LOGGING_CATEGORY(developerLog, "qor.client")
}  // namespace

QString networkLogLevelName(NetworkLogLevel level) {
  switch (level) {
    case NetworkLogLevel::info: return QStringLiteral("info");
    case NetworkLogLevel::warn: return QStringLiteral("warn");
    case NetworkLogLevel::error: return QStringLiteral("error");
  }
  // Reached only for a value outside the enum, which gets an empty name.
  return {};
}

NetworkLogEntry NetworkLogEntry::now(NetworkLogLevel level, QString tag, QString message) {
  return NetworkLogEntry{QDateTime::currentDateTime(), level, std::move(tag), std::move(message)};
}

void NetworkLog::info(const QString& tag, const QString& message) {
  _add(NetworkLogEntry::now(NetworkLogLevel::info, tag, message));
}

void NetworkLog::warn(const QString& tag, const QString& message) {
  _add(NetworkLogEntry::now(NetworkLogLevel::warn, tag, message));
}

void NetworkLog::error(const QString& tag, const QString& message) {
  _add(NetworkLogEntry::now(NetworkLogLevel::error, tag, message));
}

void NetworkLog::_add(NetworkLogEntry entry) {
  _entries.push_back(entry);
  while (_entries.size() > kCapacity) _entries.pop_front();
  // Listeners get the entry after it is stored, so entries() already holds it.
  Q_EMIT entryAdded(entry);
  // The debug line is the ISO time, then the tag and level joined by a dot, e.g. "api.warn", then
  // the message.
  qCDebug(developerLog).noquote() << entry.time.toString(Qt::ISODateWithMs)
                                  << entry.tag + u'.' + networkLogLevelName(entry.level) << entry.message;
}

}  // namespace qor::client
