#pragma once

#include <QStringList>

#include "core/diagnostics/network_log.h"

namespace qor::client::testing {

// The messages the log holds under `tag`, oldest first, each led by its level ("info → connect")
// when `withLevel`.
inline QStringList logLines(const NetworkLog& log, const QString& tag, bool withLevel = false) {
  QStringList lines;
  for (const auto& entry : log.entries()) {
    if (entry.tag != tag) continue;
    lines << (withLevel ? networkLogLevelName(entry.level) + u' ' + entry.message : entry.message);
  }
  return lines;
}

}  // namespace qor::client::testing
